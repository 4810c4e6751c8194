// Extended procedures: their registration and their calls through the loader.
#include <algorithm>

#include "platform/Text.h"
#include "standin/ods/Messages.h"
#include "standin/sql/Messages.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

// Characters of a UTF-8 text: the size a literal's type is declared with.
int CharacterCount(const std::string& utf8) {
  int count = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx), which gives one per character.
  // For example, "é" takes two bytes but counts as 1, so "café" counts as 4.
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// Types a value by its kind alone. Null becomes int; text becomes nvarchar and binary becomes
// varbinary, each sized to its length. The size is at least 1, so an empty value still has a valid
// size.
ColumnInfo TypeOfValue(const Value& v) {
  ColumnInfo c;
  switch (v.kind) {
    case Value::Kind::Null:
    case Value::Kind::Int:
      c.type = SqlType::Int;
      break;
    case Value::Kind::Float:
      c.type = SqlType::Float;
      break;
    case Value::Kind::Text:
      c.type = SqlType::NVarChar;
      c.size = std::max(1, CharacterCount(v.s));
      break;
    case Value::Kind::Binary:
      c.type = SqlType::VarBinary;
      c.size = std::max<int>(1, static_cast<int>(v.s.size()));
      break;
  }
  return c;
}

using platform::SameText;

}  // namespace

// Keeps the part after the last dot and strips one enclosing pair of brackets: "db.dbo.[xp_name]"
// gives "xp_name", and "proc" stays "proc".
std::string ProcedureBaseName(const std::string& written) {
  std::string name = written.substr(written.rfind('.') == std::string::npos ? 0 : written.rfind('.') + 1);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  return name;
}

// A declared variable passes its declared type, size, precision and scale. Anything else is typed
// from its value, refined for literals.
ColumnInfo SessionImpl::ArgumentType(const Expr& e, const Value& v) {
  if (e.kind == ExprKind::Variable) {
    if (auto declared = VariableType(e.name)) {
      ColumnInfo c;
      c.type = declared->type;
      c.size = declared->size;
      c.precision = declared->precision;
      c.scale = declared->scale;
      return c;
    }
  }
  ColumnInfo c = TypeOfValue(v);
  if (e.kind == ExprKind::Literal && !v.is_null()) {
    bool text = v.kind == Value::Kind::Text;
    // A text literal keeps whether it was written as varchar or nvarchar, so 'abc' stays varchar
    // with size 3. Bigint and numeric literals keep their written type instead of the value's int
    // or float.
    if (text && (e.literal_type == SqlType::VarChar || e.literal_type == SqlType::NVarChar)) c.type = e.literal_type;
    if (e.literal_type == SqlType::BigInt || e.literal_type == SqlType::Numeric) c.type = e.literal_type;
  }
  return c;
}

// Returns false when no extensions are loaded or the name is not registered. Otherwise it runs the
// procedure through the loader, with output going to f's sink.
bool SessionImpl::CallExtended(const std::string& name, std::vector<CallArg>& args, Frame& f, int* status) {
  if (!extensions_) return false;
  auto entry = extensions_->procedures.Find(name);
  if (!entry) return false;
  // Extended procedures run inside the server with its rights: only sysadmin may call them.
  if (!IsSysadmin())
    throw SqlError{ods::messages::kExecuteDeniedNumber, ods::messages::kExecuteDeniedSeverity,
                   FormatMessage(ods::messages::kExecuteDenied, {entry->name})};
  // Taken in call order: an extended procedure has no declared parameter names.
  std::vector<RpcParameter> parameters;
  for (const CallArg& a : args)
    parameters.push_back(RpcParameter{a.name, a.type ? *a.type : TypeOfValue(a.value), a.value, a.output});
  ods::ExtendedProcOutcome outcome = extensions_->loader.Call(
      entry->library, entry->name, ods::CallContext{entry->name, extensions_->instance_name, login_.name, IsSysadmin(), &cancel_}, parameters, f.sink);
  // Output values are copied back by position, and only where the outcome has one.
  for (size_t i = 0; i < args.size() && i < outcome.outputs.size(); ++i)
    if (outcome.outputs[i]) args[i].value = *outcome.outputs[i];
  *status = outcome.ran ? outcome.return_status : 1;
  return true;
}

void SessionImpl::AddExtendedProc(std::vector<CallArg>& args) {
  RequireSysadmin();
  // An argument is found by name first, then by position if that position is unnamed, and is Null
  // otherwise.
  auto arg = [&](size_t index, const char* named) -> Value {
    for (const CallArg& a : args)
      if (SameText(a.name, named)) return a.value;
    if (index < args.size() && args[index].name.empty()) return args[index].value;
    return Value::Null();
  };
  Value name = arg(0, "@functname"), library = arg(1, "@dllname");
  using Result = ods::ExtendedProcRegistry::Result;
  // With no extensions loaded, or with a Null name or library, the call fails as an invalid
  // parameter.
  Result r = (name.is_null() || library.is_null() || !extensions_)
                 ? Result::InvalidName
                 : extensions_->procedures.Add(ValueToText(name), ValueToText(library));
  if (r == Result::AlreadyExists)
    throw SqlError{ods::messages::kAlreadyExistsNumber, 16,
                   FormatMessage(ods::messages::kAlreadyExists, {ValueToText(name)})};
  if (r != Result::Ok) throw SqlError{15600, 15, FormatMessage(kInvalidProcParameter, {"sp_addextendedproc"})};
  // Each successful change is saved at once. This point is reached only when extensions_ is set,
  // which the save needs.
  SaveExtendedProcs();
}

void SessionImpl::DropExtendedProc(std::vector<CallArg>& args) {
  RequireSysadmin();
  // The first argument is taken whatever its name.
  Value name = args.empty() ? Value::Null() : args[0].value;
  using Result = ods::ExtendedProcRegistry::Result;
  Result r = (name.is_null() || !extensions_) ? Result::InvalidName : extensions_->procedures.Drop(ValueToText(name));
  if (r == Result::NotFound)
    throw SqlError{ods::messages::kCannotDropNumber, 11,
                   FormatMessage(ods::messages::kCannotDrop, {ValueToText(name)})};
  if (r != Result::Ok) throw SqlError{15600, 15, FormatMessage(kInvalidProcParameter, {"sp_dropextendedproc"})};
  SaveExtendedProcs();
}

void SessionImpl::SaveExtendedProcs() {
  try {
    extensions_->procedures.Save(extensions_->procedures_file);
  } catch (const std::runtime_error& e) {
    // A failing save is reported as error 50000, carrying the file error's text.
    throw SqlError{50000, 16, e.what()};
  }
}

}  // namespace standin::sql

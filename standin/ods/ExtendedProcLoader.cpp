/*
 * Runs a registered extended procedure in two stages: Library turns the registered name into
 * candidate paths, checks each with the trusted-path test and keeps one dlopen handle per resolved
 * path until the loader is destroyed. Call then looks up the function by name, runs it with an
 * srv_proc over the context, parameters and sink, and collects its output values. A failure at
 * either stage becomes a severity 16 message on the sink, not an exception.
 */
#include "standin/ods/ExtendedProcLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>

#include "ods/srv.h"
#include "platform/TrustedPath.h"
#include "standin/ods/Messages.h"

namespace standin::ods {
namespace {

// Fills each "%s" with the next argument in turn; a "%s" left over once the arguments run out is
// copied as it stands, so Format("a %s %s", {"x"}) gives "a x %s".
std::string Format(const char* pattern, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && next < args.size()) {
      out += args[next++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

bool EndsWithDll(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".dll";
}

// Where a registered library name may be found: an absolute path as it stands; a plain
// file name in the library folder, a Windows ".dll" name also as its ".so" counterparts.
std::vector<std::string> Candidates(const std::string& dir, const std::string& name) {
  if (!name.empty() && name[0] == '/') return {name};
  if (name.find('/') != std::string::npos) return {};  // no way out of the folder
  std::vector<std::string> out{dir + "/" + name};
  // Example: "xp_log.dll" in folder "/lib/xp" yields /lib/xp/xp_log.dll, /lib/xp/libxp_log.so and
  // /lib/xp/xp_log.so, tried in that order.
  if (EndsWithDll(name)) {
    std::string stem = name.substr(0, name.size() - 4);
    out.push_back(dir + "/lib" + stem + ".so");
    out.push_back(dir + "/" + stem + ".so");
  }
  return out;
}

void SendError(sql::ResultSink& sink, const CallContext& context, int number, std::string text) {
  sql::ServerMessage m;
  m.number = number;
  m.severity = 16;
  m.state = 1;
  m.text = std::move(text);
  m.procedure = context.procedure;
  sink.Message(m);
}

}  // namespace

ExtendedProcLoader::ExtendedProcLoader(std::string library_dir) : library_dir_(std::move(library_dir)) {}

ExtendedProcLoader::~ExtendedProcLoader() {
  for (auto& [path, handle] : handles_) ::dlclose(handle);
}

void* ExtendedProcLoader::Library(const std::string& library, std::string* error) {
  std::lock_guard lock(mutex_);
  auto candidates = Candidates(library_dir_, library);
  *error = "The specified module could not be found";
  for (const auto& path : candidates) {
    if (auto it = handles_.find(path); it != handles_.end()) return it->second;
    // A missing candidate is skipped, but one that exists and fails the trust test ends the search
    // with the test's own error text, without trying later candidates.
    if (::access(path.c_str(), F_OK) != 0) continue;
    if (!platform::IsTrustedPath(path, error)) return nullptr;  // its code would run as this server
    ::dlerror();
    // dlerror was cleared just before, so the text read on failure belongs to this dlopen;
    // RTLD_NOW resolves every symbol here, so an unresolved one fails the load, not a later call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      *error = why ? why : "dlopen failed";
      return nullptr;
    }
    handles_[path] = handle;
    return handle;
  }
  return nullptr;
}

ExtendedProcOutcome ExtendedProcLoader::Call(const std::string& library, const std::string& function,
                                             const CallContext& context,
                                             const std::vector<sql::RpcParameter>& parameters, sql::ResultSink& sink) {
  ExtendedProcOutcome outcome;
  std::string error;
  void* handle = Library(library, &error);
  if (handle == nullptr) {
    SendError(sink, context, messages::kCannotLoadNumber, Format(messages::kCannotLoad, {library, error}));
    return outcome;
  }
  void* symbol;
  {
    std::lock_guard lock(mutex_);  // dlerror is per thread, dlsym itself is safe
    ::dlerror();
    symbol = ::dlsym(handle, function.c_str());
  }
  if (symbol == nullptr) {
    SendError(sink, context, messages::kNoFunctionNumber,
              Format(messages::kNoFunction, {function, library, "The specified procedure could not be found"}));
    return outcome;
  }
  auto entry = reinterpret_cast<SRV_XPROC>(symbol);
  srv_proc proc(context, parameters, sink);
  // No lock is held while the procedure runs, so other sessions may load libraries and call
  // procedures meanwhile.
  outcome.return_status = entry(&proc);
  proc.Finish();
  outcome.ran = true;
  outcome.outputs = proc.output_values();
  return outcome;
}

void ReportOutputParameters(const std::vector<sql::RpcParameter>& parameters, const ExtendedProcOutcome& outcome,
                            sql::ResultSink& sink) {
  // Outputs pair with parameters by index and stop at the shorter list; entries that are nullopt
  // are skipped.
  for (size_t i = 0; i < parameters.size() && i < outcome.outputs.size(); ++i)
    if (outcome.outputs[i]) sink.OutputParameter(parameters[i].name, parameters[i].type, *outcome.outputs[i]);
}

}  // namespace standin::ods

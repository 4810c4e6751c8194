#pragma once
// Texts of the messages the extended procedure layer reports, as SQL Server words them.
namespace standin::ods::messages {

// 2714, severity 16: sp_addextendedproc of a name already registered. %s: the name.
inline constexpr int kAlreadyExistsNumber = 2714;
inline constexpr const char* kAlreadyExists = "There is already an object named '%s' in the database.";

// 3701, severity 11: sp_dropextendedproc of a name not registered. %s: the name.
inline constexpr int kCannotDropNumber = 3701;
inline constexpr const char* kCannotDrop =
    "Cannot drop the procedure '%s', because it does not exist or you do not have permission.";

// 229, severity 14: a login that is not in sysadmin calls an extended procedure (none is
// ever granted EXECUTE here). %s: the procedure.
inline constexpr int kExecuteDeniedNumber = 229;
inline constexpr int kExecuteDeniedSeverity = 14;
inline constexpr const char* kExecuteDenied =
    "The EXECUTE permission was denied on the object '%s', database 'master', schema 'dbo'.";

// 17750, severity 16: the library does not load. %s: library, %s: reason.
inline constexpr int kCannotLoadNumber = 17750;
inline constexpr const char* kCannotLoad =
    "Could not load the DLL %s, or one of the DLLs it references. Reason: %s.";

// 17751, severity 16: the library has no function of the procedure's name.
inline constexpr int kNoFunctionNumber = 17751;
inline constexpr const char* kNoFunction = "Could not find the function %s in the library %s. Reason: %s.";

}  // namespace standin::ods::messages

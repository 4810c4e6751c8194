/*
 * Message texts for the update check, kept as constants so the whole flow reports the same
 * wording. UpdateCheck.cpp builds its errors by appending a file path, URL, reason or status to
 * most of them. The constants are passed to UpdateError or to the listener's OnFailure.
 */
#pragma once
// Texts of the update check, in one place. The first ones are the system's own texts,
// shown by the console's update window, and stay exactly as they stand.

namespace console::update::msg {

// FailureText returns this text alone for an unresolved server name, with nothing appended.
inline constexpr const char* kServerUnresolved = "The update server could not be resolved.";
inline constexpr const char* kNoUpdates = "There are no updates available";
inline constexpr const char* kCurrentVersion = "Current version: ";
// The leading spaces are part of the text and are kept exactly as written.
inline constexpr const char* kLatestVersion = "      Latest version: ";

// Why the update information could not be read, besides a name that does not resolve.
inline constexpr const char* kServerRefused = "The update server refused the connection.";
// FailureText appends the HTTP status and a period, so a 404 reads "...status 404.".
inline constexpr const char* kServerStatus = "The update server answered with HTTP status ";
inline constexpr const char* kServerTimedOut = "The update server did not answer in time.";
// FailureText appends libcurl's detail for every fetch failure whose kind is Other.
inline constexpr const char* kInfoNotRead = "The update information could not be downloaded: ";

// Also used when the ".sig" file cannot be fetched at all, not only when the signature does not
// match.
inline constexpr const char* kBadSignature =
    "The update information is not signed with the update server's key; nothing was downloaded.";
inline constexpr const char* kBadPublicKey = "The update server's public key setting is not a valid key: ";
inline constexpr const char* kNoDigest = "The update information gives no valid SHA-256 digest for ";
inline constexpr const char* kPathRefused = "The update information names a file outside the program folder: ";
inline constexpr const char* kDuplicatePath = "The update information names a file twice: ";
inline constexpr const char* kFolderNamed = "The update information names a folder as a file: ";
inline constexpr const char* kNoSize = "The update information gives no valid size for ";
inline constexpr const char* kSizeDiffers = "The server gives another size than the update information for ";
inline constexpr const char* kSizeUnknown = "The size of an update file could not be read from the server: ";
inline constexpr const char* kFolderFailed = "A folder for the update could not be created: ";
inline constexpr const char* kDownloadFailed = "An update file could not be downloaded: ";
inline constexpr const char* kSizeMismatch = "An update file did not arrive with its announced size: ";
inline constexpr const char* kDigestMismatch = "An update file does not match its SHA-256 digest: ";
// Used both when a stop interrupts a file and when a stop arrives after the last file has been
// verified.
inline constexpr const char* kStopped = "The update was stopped; the files downloaded so far were removed.";
// StartUpdater throws this while a run is going, and also when the download list holds only
// folders.
inline constexpr const char* kNothingToInstall = "No downloaded update is waiting to be installed.";
inline constexpr const char* kUpdaterFailed = "The updater could not be started: ";

}  // namespace console::update::msg

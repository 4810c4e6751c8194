/*
 * Supplies the transport under a device set. Names are checked and turned into abstract Unix
 * socket addresses, and ListenAt and ConnectTo make SOCK_SEQPACKET sockets so that each send
 * arrives as one record. DeviceChannel sends and receives those records with at most one passed
 * descriptor. Every receive waits through WaitReadable, which polls the socket together with an
 * optional DeviceWaker eventfd under a Deadline, so a wake from another thread or an expired
 * deadline ends it. IsPeerAdmitted checks peer credentials after a connect or accept, and
 * SharedBufferArea creates, seals and maps the memfd-backed buffer area whose descriptor travels
 * in the open message.
 */
#include "vdevice/DeviceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/Paths.h"
#include "platform/PipePath.h"

namespace vdevice {
namespace {

constexpr const char* kAddressPrefix = "arkwell-vdevice:";

std::int64_t NowMs() {
  using namespace std::chrono;
  // The steady clock keeps deadlines unaffected by changes to the wall clock.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// An abstract socket address: sun_path[0] is zero, the name follows without terminator.
socklen_t FillAddress(const std::string& name, sockaddr_un* address) {
  // Zeroing also sets sun_path[0] to zero, which makes the address abstract.
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path + 1, name.data(), name.size());
  // The length counts the leading zero byte plus the name bytes, with no terminator: a 10-byte
  // name gives offsetof(sun_path) + 11.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

UniqueFd NewSocket() {
  // Sequenced packets keep record boundaries, so Receive gets one whole record per call and can
  // detect truncation.
  return UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
}

bool IsInstanceChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '$' || c == '#';
}

}  // namespace

bool IsValidDeviceSetName(const std::string& name) {
  // The byte limit and the character limit are checked separately; "." and ".." are refused as
  // whole names.
  if (name.empty() || name.size() > kMaxDeviceSetNameBytes || name == "." || name == "..")
    return false;
  std::size_t characters = 0;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/') return false;
    // Counts UTF-8 lead bytes only, so "é" (0xC3 0xA9) is two bytes but one character.
    if ((c & 0xC0) != 0x80) ++characters;  // continuation bytes do not start one
  }
  return characters <= kMaxDeviceSetName;
}

bool IsValidInstanceName(const std::string& instance) {
  // An empty instance is accepted and stands for the default instance in DeviceSetAddress.
  if (instance.size() > kMaxInstanceName) return false;
  for (char c : instance)
    if (!IsInstanceChar(c)) return false;
  return true;
}

std::string DeviceSetAddress(const std::string& instance, const std::string& name) {
  std::string folder = instance.empty() ? std::string(kDefaultInstance) : instance;
  // Only the instance part is uppercased, so "abc" and "ABC" give the same address, while the set
  // name keeps its case.
  for (char& c : folder)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return platform::FittingAbstractName(kAddressPrefix + platform::RuntimeDir() + "/" + folder + "/" + name);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Reset closes whatever this object held before taking over other's descriptor.
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  // The caller now owns the returned descriptor; this object will no longer close it.
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// The counter is never read back, so once written it stays readable and every later poll sees the
// wake. Non-blocking keeps Wake from stalling when the counter is full.
DeviceWaker::DeviceWaker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void DeviceWaker::Wake() {
  const std::uint64_t one = 1;
  // A full counter is already raised, so a failing write needs no handling.
  [[maybe_unused]] ssize_t written = ::write(fd_.get(), &one, sizeof(one));
}

bool DeviceWaker::Raised() const {
  pollfd entry{fd_.get(), POLLIN, 0};
  // A zero timeout makes this a check that never waits.
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN);
}

// A negative timeout means no limit; zero gives a deadline that is already due.
Deadline::Deadline(int timeoutMs) : infinite_(timeoutMs < 0) {
  if (!infinite_) endMs_ = NowMs() + timeoutMs;
}

int Deadline::RemainingMs() const {
  if (infinite_) return -1;
  const std::int64_t left = endMs_ - NowMs();
  // Clamped at 0 because a negative poll timeout would mean waiting forever: a deadline passed by
  // 5 ms yields 0.
  return left > 0 ? static_cast<int>(left) : 0;
}

ReceiveStatus WaitReadable(int fd, const Deadline& deadline, const DeviceWaker* waker) {
  // Without a waker, the second entry is excluded because poll is given a count of 1.
  pollfd entries[2] = {{fd, POLLIN, 0}, {waker ? waker->fd() : -1, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(entries, waker ? 2 : 1, deadline.RemainingMs());
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ReceiveStatus::kError;
    }
    // The wake is checked before readability, so an abort wins even when a record is waiting.
    if (waker && (entries[1].revents & POLLIN)) return ReceiveStatus::kWoken;
    if (ready == 0) {
      // Each retry recomputes RemainingMs, so the loop ends only once Passed agrees.
      if (deadline.Passed()) return ReceiveStatus::kTimeout;
      continue;  // woke a little early
    }
    return ReceiveStatus::kRecord;  // readable, or hung up: the read tells which
  }
}

bool DeviceChannel::Send(const void* record, std::size_t size, int passFd) {
  iovec data{const_cast<void*>(record), size};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  // A descriptor is attached only when passFd is not negative; otherwise no control data is sent.
  if (passFd >= 0) {
    std::memset(control, 0, sizeof(control));
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passFd, sizeof(int));
  }
  for (;;) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE failure instead of a SIGPIPE. Anything but
    // the full size counts as failure.
    const ssize_t sent = ::sendmsg(fd_.get(), &message, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(size)) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

ReceiveStatus DeviceChannel::Receive(void* record, std::size_t capacity, std::size_t* size,
                                     UniqueFd* passedFd, const Deadline& deadline,
                                     const DeviceWaker* waker) {
  const ReceiveStatus waited = WaitReadable(fd_.get(), deadline, waker);
  if (waited != ReceiveStatus::kRecord) return waited;
  iovec data{record, capacity};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  // Room for four descriptors, so extras a sender attaches still arrive and are closed below
  // instead of being cut off.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  ssize_t received;
  do {
    // WaitReadable has already waited, so MSG_DONTWAIT keeps recvmsg from blocking again.
    // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec.
    received = ::recvmsg(fd_.get(), &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  // A zero-length read on this socket type means the peer shut down.
  if (received == 0) return ReceiveStatus::kClosed;
  if (received < 0)
    return (errno == ECONNRESET || errno == EPIPE) ? ReceiveStatus::kClosed
                                                   : ReceiveStatus::kError;
  // Take every attached descriptor so that none leaks, then decide.
  int attached = 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // The count of ints carried: a header whose cmsg_len is CMSG_LEN(8) holds 2.
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      // Only the first descriptor is kept, and only when the caller asked for one; every other one
      // is closed.
      if (attached++ == 0 && passedFd)
        passedFd->Reset(fd);
      else
        ::close(fd);
    }
  }
  // A record larger than capacity, or overflowing control data, is refused only after every
  // received descriptor has been handled.
  if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) return ReceiveStatus::kError;
  *size = static_cast<std::size_t>(received);
  return ReceiveStatus::kRecord;
}

DeviceResult ListenAt(const std::string& address, UniqueFd* listener) {
  sockaddr_un socketAddress;
  const socklen_t length = FillAddress(address, &socketAddress);
  UniqueFd fd = NewSocket();
  if (!fd.valid()) return kDeviceSystem;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&socketAddress), length) != 0)
    return errno == EADDRINUSE ? kDeviceExists : kDeviceSystem;
  if (::listen(fd.get(), 4) != 0) return kDeviceSystem;
  *listener = std::move(fd);
  return kDeviceOk;
}

DeviceResult ConnectTo(const std::string& address, UniqueFd* connected) {
  sockaddr_un socketAddress;
  const socklen_t length = FillAddress(address, &socketAddress);
  UniqueFd fd = NewSocket();
  if (!fd.valid()) return kDeviceSystem;
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&socketAddress), length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0)
    return (errno == ENOENT || errno == ECONNREFUSED) ? kDeviceTimeout : kDeviceSystem;
  // Any account may bind an abstract name: only an admitted one gets our data.
  if (!IsPeerAdmitted(fd.get())) return kDeviceProtocol;
  *connected = std::move(fd);
  return kDeviceOk;
}

namespace {

bool Holds(const std::vector<gid_t>& groups, gid_t group) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// This process's supplementary groups.
std::vector<gid_t> OwnGroups() {
  // The first call returns the count and the second fills it in. Resizing to the second result
  // handles a change between calls, and failure gives an empty list.
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<size_t>(std::max(count, 0)));
  return groups;
}

// The peer's supplementary groups (SO_PEERGROUPS); empty when they cannot be read.
std::vector<gid_t> PeerGroups(int fd) {
  // Starts with room for 64 groups. On ERANGE, the length the kernel reports sizes the one retry:
  // 100 groups give length 400, so 101 slots.
  std::vector<gid_t> groups(64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
      groups.resize(length / sizeof(gid_t));
      return groups;
    }
    if (errno != ERANGE) break;
    groups.resize(length / sizeof(gid_t) + 1);
  }
  return {};
}

}  // namespace

bool IsPeerAdmitted(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  // Root, the same effective user, or the same primary group is admitted without looking at
  // supplementary groups.
  if (peer.uid == 0 || peer.uid == ::geteuid() || peer.gid == ::getegid()) return true;
  // A peer that shares a group with this process: its group among ours, or ours among its
  // (the SQL Server account made a member of the agent's group).
  return Holds(OwnGroups(), peer.gid) || Holds(PeerGroups(fd), ::getegid());
}

SharedBufferArea::SharedBufferArea(SharedBufferArea&& other) noexcept
    : fd_(std::move(other.fd_)), data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

SharedBufferArea& SharedBufferArea::operator=(SharedBufferArea&& other) noexcept {
  if (this != &other) {
    // Releases this object's own mapping before taking over other's.
    Unmap();
    fd_ = std::move(other.fd_);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

SharedBufferArea::~SharedBufferArea() { Unmap(); }

void SharedBufferArea::Unmap() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

DeviceResult SharedBufferArea::Create(std::size_t size) {
  // Sealing must be allowed at creation, or the F_ADD_SEALS call below fails.
  UniqueFd fd(::memfd_create("arkwell-vdevice", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid()) return kDeviceSystem;
  if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return kDeviceSystem;
  // The client maps this memory: it must never shrink under it.
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
    return kDeviceSystem;
  return Map(std::move(fd), size);
}

DeviceResult SharedBufferArea::Map(UniqueFd fd, std::size_t size) {
  // A zero size is refused before any system call is made.
  if (size == 0) return kDeviceInvalid;
  const int seals = ::fcntl(fd.get(), F_GET_SEALS);
  // Only an area that cannot shrink is mapped, since shrinking would leave mapped pages past the
  // file's end.
  if (seals < 0 || !(seals & F_SEAL_SHRINK)) return kDeviceProtocol;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return kDeviceSystem;
  // The file must already cover the requested size, e.g. a 4194304-byte request against a
  // 1048576-byte file is refused.
  if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) < size) return kDeviceProtocol;
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (mapped == MAP_FAILED) return kDeviceSystem;
  // The old mapping is released only after the new one succeeds, so a failed Map leaves the
  // previous area in place.
  Unmap();
  fd_ = std::move(fd);
  data_ = static_cast<std::uint8_t*>(mapped);
  size_ = size;
  return kDeviceOk;
}

MessageHeader MakeHeader(MessageType type) {
  return MessageHeader{kProtocolMagic, kProtocolVersion, static_cast<std::uint16_t>(type)};
}

bool ReadHeader(const void* record, std::size_t size, MessageType* type) {
  if (size < sizeof(MessageHeader)) return false;
  MessageHeader header;
  // Copying avoids reading a header from a possibly misaligned raw buffer.
  std::memcpy(&header, record, sizeof(header));
  if (header.magic != kProtocolMagic || header.version != kProtocolVersion) return false;
  *type = static_cast<MessageType>(header.type);
  return true;
}

}  // namespace vdevice

/*
 * Lists network interfaces with their addresses and measures each interface's traffic rate.
 * ListInterfaces joins if_nameindex names to a netlink RTM_GETADDR dump by index. ReadCounters
 * parses byte counters from /proc/net/dev, or from a path set by SetCountersFile under a mutex.
 * InterfaceRates and TotalRate turn two readings into kbit figures. TakeSample chains these steps
 * with a one-second sleep between the readings, so each sampling call blocks for about a second.
 */
#include "modules/network/service/network_service.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "modules/network/service/text.h"

namespace kvz::network::service {
namespace {

constexpr const char* kProcNetDev = "/proc/net/dev";

// Function-local statics are built on first use, and the mutex guards the override path against a
// concurrent SetCountersFile.
std::mutex& FileMu() {
  static std::mutex m;
  return m;
}
std::string& FileOverride() {
  static std::string p;
  return p;
}
std::string CountersFile() {
  std::lock_guard lk(FileMu());
  // An empty override selects the default file, so SetCountersFile("") restores /proc/net/dev.
  return FileOverride().empty() ? kProcNetDev : FileOverride();
}

// errno is read here, so this must be called right after the failing system call.
Error SysError(const char* what) { return Error(fmt::format("route ip+net: {}: {}", what, std::strerror(errno))); }

// Fd closes the descriptor on every return path of DumpAddresses. Copying is deleted so that one
// descriptor is never closed twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Addr {
  unsigned index = 0;
  std::string text;  // "address/prefix"
};

// The addresses of every interface, as one RTM_GETADDR dump lists them
// (IPv4 first, then IPv6; within a family in the kernel's order).
Result<std::vector<Addr>> DumpAddresses() {
  Fd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (fd.get() < 0) return SysError("socket");
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  // Binding with port id 0 lets the kernel assign one, and getsockname reads it back so replies
  // can be matched against local.nl_pid.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return SysError("bind");
  socklen_t len = sizeof local;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return SysError("getsockname");

  struct {
    nlmsghdr nh;
    ifaddrmsg ifa;
  } req{};
  const uint32_t seq = 1;
  // The request is a header followed by an ifaddrmsg; AF_UNSPEC asks for every family.
  req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  req.nh.nlmsg_type = RTM_GETADDR;
  req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  req.nh.nlmsg_seq = seq;
  req.ifa.ifa_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &req, req.nh.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return SysError("sendto");

  std::vector<Addr> out;
  // A dump can span several recv calls into this 64 KiB buffer; the loop ends only at NLMSG_DONE,
  // an error or EOF.
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::recv(fd.get(), buf.data(), buf.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("recv");
    }
    if (n == 0) return Error("route ip+net: netlink dump ended early");
    int left = static_cast<int>(n);
    // NLMSG_NEXT shrinks left, and NLMSG_OK stops at a truncated trailing message.
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != seq || h->nlmsg_pid != local.nl_pid) continue;
      if (h->nlmsg_type == NLMSG_DONE) return out;
      if (h->nlmsg_type == NLMSG_ERROR) {
        auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        // An error code of 0 is an acknowledgement, not a failure.
        if (e->error == 0) continue;
        // The kernel reports a negated errno, which is turned back before formatting.
        errno = -e->error;
        return SysError("netlink");
      }
      if (h->nlmsg_type != RTM_NEWADDR) continue;
      auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
      // Only IPv4 (4 bytes) and IPv6 (16 bytes) are kept. Attributes shorter than the address size
      // are skipped so no read runs past them.
      const size_t want = ifa->ifa_family == AF_INET ? 4 : ifa->ifa_family == AF_INET6 ? 16 : 0;
      if (want == 0) continue;
      // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's
      // on a point-to-point link and the same address otherwise.
      const void* local_addr = nullptr;
      const void* addr = nullptr;
      int alen = static_cast<int>(IFA_PAYLOAD(h));
      for (auto* a = IFA_RTA(ifa); RTA_OK(a, alen); a = RTA_NEXT(a, alen)) {
        if (RTA_PAYLOAD(a) < want) continue;
        if (a->rta_type == IFA_LOCAL) local_addr = RTA_DATA(a);
        if (a->rta_type == IFA_ADDRESS) addr = RTA_DATA(a);
      }
      const void* src = local_addr ? local_addr : addr;
      if (!src) continue;
      char text[INET6_ADDRSTRLEN] = {0};
      if (!inet_ntop(ifa->ifa_family, src, text, sizeof text)) continue;
      out.push_back({ifa->ifa_index, fmt::format("{}/{}", text, static_cast<int>(ifa->ifa_prefixlen))});
    }
  }
}

// Traffic between two readings of one counter; a counter that went down
// means the interface went away or was reset, and counts as none rather
// than as a wrapped difference of about 2^64 bytes.
double Kbits(uint64_t first, uint64_t second) {
  // 1024 bytes gives 1024 × 8 / 1024 = 8.0. Over TakeSample's one-second window, this is kbit per
  // second.
  return second >= first ? static_cast<double>(second - first) * 8 / 1024 : 0.0;
}

Result<uint64_t> Counter(const std::string& field, std::string_view line) {
  errno = 0;
  char* end = nullptr;
  // strtoull skips leading spaces and negates a leading "-", so the sign is refused explicitly.
  // The end check refuses trailing characters, and ERANGE catches values above the 64-bit maximum.
  // errno is cleared first because strtoull only sets it on failure.
  unsigned long long v = std::strtoull(field.c_str(), &end, 10);
  if (field.empty() || field[0] == '-' || end != field.c_str() + field.size() || errno == ERANGE)
    return Error(fmt::format("unexpected /proc/net/dev line: {}", line));
  return static_cast<uint64_t>(v);
}

}  // namespace

void SetCountersFile(std::string path) {
  std::lock_guard lk(FileMu());
  FileOverride() = std::move(path);
}

Result<std::vector<InterfaceAddrs>> ListInterfaces() {
  std::vector<InterfaceAddrs> out;
  std::vector<unsigned> index;
  struct if_nameindex* list = if_nameindex();
  if (!list) return SysError("if_nameindex");
  // The array ends at the entry whose index is 0.
  for (auto* p = list; p->if_index != 0 && p->if_name; ++p) {
    out.push_back({p->if_name, {}});
    index.push_back(p->if_index);
  }
  // Names are already copied into std::string, so the array can be freed before the dump.
  if_freenameindex(list);
  auto addrs = DumpAddresses();
  if (!addrs.ok()) return addrs.error();
  // Each address goes to the interface with the same index. Addresses of an index missing from the
  // name list are dropped, and an interface without addresses keeps an empty list.
  for (const auto& a : *addrs)
    for (size_t i = 0; i < out.size(); ++i)
      if (index[i] == a.index) out[i].addrs.push_back(a.text);
  return out;
}

Result<CounterReading> ParseProcNetDev(std::string_view text) {
  CounterReading out;
  for (const auto& line : Lines(text)) {
    // The two header lines hold no colon; an interface name never does.
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Fields drops the padding, so "  eth0" gives "eth0", while "a b" gives two fields and is
    // refused.
    auto name = Fields(line.substr(0, colon));
    if (name.size() != 1) return Error(fmt::format("unexpected /proc/net/dev line: {}", line));
    auto f = Fields(line.substr(colon + 1));
    // Transmit bytes is the ninth field (index 8) after the colon, and receive bytes is the first.
    if (f.size() < 9) return Error(fmt::format("unexpected /proc/net/dev line: {}", line));
    auto rx = Counter(f[0], line);
    if (!rx.ok()) return rx.error();
    auto tx = Counter(f[8], line);
    if (!tx.ok()) return tx.error();
    // A repeated name keeps the later line's counters.
    out[name[0]] = {*rx, *tx};
  }
  return out;
}

Result<CounterReading> ReadCounters() {
  const std::string path = CountersFile();
  std::ifstream in(path);
  if (!in) return Error(fmt::format("open {}: {}", path, std::strerror(errno)));
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Error(fmt::format("read {}: {}", path, std::strerror(errno)));
  return ParseProcNetDev(ss.str());
}

std::vector<model::NetworkInterfaceInfo> InterfaceRates(const std::vector<InterfaceAddrs>& ifs,
                                                        const CounterReading& first, const CounterReading& second) {
  // A name missing from a reading counts as zero, so an interface new in the second reading
  // reports its whole count.
  auto get = [](const CounterReading& m, const std::string& n) {
    auto it = m.find(n);
    return it == m.end() ? NetCounters{} : it->second;
  };
  std::vector<model::NetworkInterfaceInfo> out;
  for (const auto& i : ifs) {
    // Only the exact name "lo" is skipped; "lo0" is kept.
    if (i.name == "lo") continue;
    auto a = get(first, i.name), b = get(second, i.name);
    model::NetworkInterfaceInfo info;
    info.name = i.name;
    for (size_t k = 0; k < i.addrs.size(); ++k) info.ip += (k ? "," : "") + i.addrs[k];
    info.receive_rate = Kbits(a.rx, b.rx);
    info.transmit_rate = Kbits(a.tx, b.tx);
    out.push_back(std::move(info));
  }
  return out;
}

model::NetworkRate TotalRate(const std::vector<InterfaceAddrs>& ifs, const CounterReading& first,
                             const CounterReading& second) {
  model::NetworkRate r;
  // The total sums the same rows, so it agrees with the per-interface list and excludes lo.
  for (const auto& i : InterfaceRates(ifs, first, second)) {
    r.receive_rate += i.receive_rate;
    r.transmit_rate += i.transmit_rate;
  }
  return r;
}

namespace {
struct Sample {
  std::vector<InterfaceAddrs> ifs;
  CounterReading first, second;
};

// The interfaces, then two readings one second apart; the window counts as
// exactly one second whatever the readings themselves took.
Result<Sample> TakeSample() {
  Sample s;
  auto ifs = ListInterfaces();
  if (!ifs.ok()) return ifs.error();
  s.ifs = std::move(*ifs);
  auto first = ReadCounters();
  if (!first.ok()) return first.error();
  s.first = std::move(*first);
  // The interface list is taken before both readings, so an interface that appears during the
  // window is not reported.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto second = ReadCounters();
  if (!second.ok()) return second.error();
  s.second = std::move(*second);
  return s;
}
}  // namespace

Result<model::NetworkRate> getNetworkRateAll() {
  auto s = TakeSample();
  if (!s.ok()) return s.error();
  return TotalRate(s->ifs, s->first, s->second);
}

Result<std::vector<model::NetworkInterfaceInfo>> getNetworkInfo() {
  auto s = TakeSample();
  if (!s.ok()) return s.error();
  return InterfaceRates(s->ifs, s->first, s->second);
}

Result<model::NetworkNetUsage> NetworkService::NetworkGetNetUsage() const {
  auto r = getNetworkRateAll();
  if (!r.ok()) return r.error();
  // The timestamp is taken after the sample, at the end of the window.
  return model::NetworkNetUsage{Time::Now(), *r};
}

NetworkService& NetworkServiceApp() {
  // A single shared instance, initialized once on first call.
  static NetworkService s;
  return s;
}

}  // namespace kvz::network::service

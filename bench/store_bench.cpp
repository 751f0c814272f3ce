// store_bench [ROUNDS]
// The store commands against their floors, in alternating rounds so the machine's noise falls
// on both sides alike; prints medians and their ratios:
//   save_store, 10,000 and 100,000 keys    against writing, fsyncing and renaming the same bytes
//                                          ("command": from the bridge's message, as sent)
//   load_store, the same files             against reading the file and parsing it with
//                                          nlohmann::json
//   the call reader, 10^4, 10^5, 10^6      time per member, and against nlohmann::json::parse of
//   members                                the same text; linear when the per-member time holds
// Files go to a fresh folder under $TMPDIR (or /tmp), on whatever disk that is.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "common/call.hpp"
#include "shell/rules/bridge_protocol.hpp"
#include "store/store.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs each contender once per round, in turn, and gives each one's median.
std::vector<double> race(int rounds, const std::vector<std::function<void()>>& contenders) {
  std::vector<std::vector<double>> times(contenders.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < contenders.size(); ++i)
      times[i].push_back(seconds_of(contenders[i]));
  }
  std::vector<double> medians;
  for (auto& t : times) medians.push_back(median(t));
  return medians;
}

keyvane::AppStore catalogue(int keys) {
  keyvane::AppStore store;
  for (int k = 0; k < keys; ++k) {
    if (k % 100 == 0) {
      store.groups.push_back(
          {"group-" + std::to_string(k / 100), "Group " + std::to_string(k / 100), {}});
    }
    store.groups.back().keys.push_back(
        {"3f2a9c1e-" + std::to_string(k), "Laptop \u00e9 " + std::to_string(k),
         "tskey-auth-k" + std::to_string(k) + "-" + std::string(48, 'x')});
  }
  return store;
}

void die(const std::string& what) {
  std::fprintf(stderr, "store_bench: %s\n", what.c_str());
  std::exit(1);
}

// The floor of a save: the same bytes written to a fresh file, flushed and renamed over.
void write_fsync_rename(const fs::path& dir, const std::string& bytes) {
  const fs::path temp = dir / ".floor.tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) die("open");
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) die("write");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) die("fsync");
  if (::rename(temp.c_str(), (dir / "floor.json").c_str()) != 0) die("rename");
}

constexpr std::string_view kSecret =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The save as the window takes it: the bridge's message, accepted, then handled.
void save_command(const keyvane::CommandContext& context, const keyvane::SharedText& message) {
  auto call = keyvane::shell::accept_message(message, kSecret);
  if (!call) die(call.error());
  bool ok = false;
  keyvane::route_command(
      {"save_store", std::move(call->args),
       keyvane::CommandReply([&](bool done, const keyvane::Json&) { ok = done; })},
      context);
  if (!ok) die("save_store command failed");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (fs::path(tmp ? tmp : "/tmp") / "keyvane-store-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) die("mkdtemp");
  const fs::path root = pattern;
  ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  const keyvane::StoreLocation app{"com.brontel.keyvane"};
  const keyvane::CommandContext context{app, [](keyvane::Job job) { job(); }, {}};
  const fs::path dir = root / app.identifier;
  fs::create_directories(dir);

  std::printf("store_bench: %d rounds, medians, files in %s\n\n", rounds, root.c_str());
  for (const int keys : {10'000, 100'000}) {
    const keyvane::AppStore store = catalogue(keys);
    const std::string text = keyvane::format_store_file(store).value();
    // What the page sends: the catalogue as compact JSON inside the call's arguments.
    const keyvane::SharedText message = keyvane::SharedText::copy_of(
        R"({"secret":")" + std::string(kSecret) + R"(","name":"save_store","args":{"store":)" +
        keyvane::store_to_json(store).dump() + "}}");
    const auto save = race(rounds, {[&] { write_fsync_rename(dir, text); },
                                    [&] {
                                      if (!keyvane::save_store(app, store)) die("save_store");
                                    },
                                    [&] { save_command(context, message); }});
    std::printf(
        "save %7d keys (%5.1f MB)  floor %8.2f ms   save_store %8.2f ms  %5.2fx   "
        "command %8.2f ms  %5.2fx\n",
        keys, text.size() / 1e6, save[0] * 1e3, save[1] * 1e3, save[1] / save[0], save[2] * 1e3,
        save[2] / save[0]);

    const auto load = race(rounds, {[&] {
                                      auto parsed =
                                          nlohmann::json::parse(read_file(dir / "store.json"));
                                      if (parsed.is_discarded()) die("parse");
                                    },
                                    [&] {
                                      if (!keyvane::load_store(app)) die("load_store");
                                    }});
    std::printf("load %7d keys              floor %8.2f ms   load_store %8.2f ms  %5.2fx\n\n", keys,
                load[0] * 1e3, load[1] * 1e3, load[1] / load[0]);
  }

  double per_member_first = 0;
  for (const int members : {10'000, 100'000, 1'000'000}) {
    std::string call_text = "{\"store\":{\"groups\":[]}";
    for (int m = 0; m < members; ++m)
      call_text += ",\"m" + std::to_string(m) + "\":" + std::to_string(m);
    call_text += "}";
    static constexpr std::string_view kNames[] = {"store"};
    const auto read = race(rounds, {[&] {
                                      auto parsed = nlohmann::json::parse(call_text);
                                      if (parsed.is_discarded()) die("parse");
                                    },
                                    [&] {
                                      auto args = keyvane::parse_call_json(call_text);
                                      if (!args) die(args.error());
                                      keyvane::AppStore into;
                                      auto present = keyvane::read_call_args(
                                          *args, kNames, [&](std::size_t, keyvane::JsonReader& in) {
                                            return keyvane::read_store_value(in, into);
                                          });
                                      if (!present) die(present.error());
                                    }});
    const double per_member = read[1] / members;
    if (per_member_first == 0) per_member_first = per_member;
    std::printf(
        "call with %8d members  nlohmann::json %8.2f ms   call reader %8.2f ms  %5.2fx   "
        "%6.1f ns a member, %4.2fx the 10^4 figure\n",
        members, read[0] * 1e3, read[1] * 1e3, read[1] / read[0], per_member * 1e9,
        per_member / per_member_first);
  }
  fs::remove_all(root);
  return 0;
}

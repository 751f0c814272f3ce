#pragma once
#include <atomic>
#include <memory>

namespace keyvane {

// A stop asked for on one thread and seen on another. Copies share one flag; one made by
// default can never be asked for. (std::stop_token would do, but the fuzz build's libc++ 16
// has none.)
class StopRequest {
 public:
  StopRequest() = default;
  static StopRequest make() {
    StopRequest stop;
    stop.flag_ = std::make_shared<std::atomic<bool>>(false);
    return stop;
  }
  void request() const {
    if (flag_) flag_->store(true);
  }
  bool requested() const { return flag_ && flag_->load(); }
  bool operator==(const StopRequest&) const = default;

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace keyvane

#pragma once

#include <functional>
#include <string>
#include <thread>

namespace kelvane {

/// A worker thread of the program's own, started under WorkerSignalMask (it
/// blocks only the asynchronous signals), that its owner stops through a pipe:
/// the body is given the pipe's read end, which becomes readable when the
/// thread is to end, and polls it beside its other waits. The destructor asks
/// the thread to end and joins it, on every way out.
class StoppableThread {
  public:
    /// `name` says what the thread is in the words of a failure ("the
    /// receiver"): std::system_error "cannot make NAME's pipe: ..." or
    /// "cannot start NAME: ...".
    StoppableThread(const std::string& name, std::function<void(int stopFd)> body);
    ~StoppableThread();
    StoppableThread(const StoppableThread&) = delete;
    StoppableThread& operator=(const StoppableThread&) = delete;

  private:
    int stopRead_ = -1;
    int stopWrite_ = -1;
    std::thread thread_;
};

}  // namespace kelvane

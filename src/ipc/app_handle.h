// What IPC commands may ask of the running application: events to the web UI, the exit
// request and the restart request. The shell implements it; every operation is safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace pelk_lib::ipc {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends the event `name` with a JSON payload text to the web UI of the main window.
  virtual void emit(std::string_view name, std::string payload_json) = 0;
  // Asks the application to exit with `code`; the shutdown runs first.
  virtual void request_exit(int code) = 0;
  // Asks the application to start afresh: the shutdown runs, then the program is started
  // again with the arguments it was started with, as the one running instance.
  virtual void request_restart() = 0;
};

}  // namespace pelk_lib::ipc

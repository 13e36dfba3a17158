// The desktop program's entry: everything happens in `run`.
#include "core/allocator.h"
#include "platform/gtk/shell.h"

int main(int argc, char** argv) {
  tessavon::keep_freed_memory();
  return tessavon::platform::gtk::run(argc, argv);
}

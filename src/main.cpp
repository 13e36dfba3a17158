// The desktop program's entry: everything happens in `run`.
#include "platform/gtk/shell.h"

int main(int argc, char** argv) { return tessavon::platform::gtk::run(argc, argv); }

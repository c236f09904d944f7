// Start-up, command line and shutdown. Decides what this process is for (finishing a self-update,
// one of the two command-line modes, or the normal run), builds the shared parts in the order they
// depend on one another, runs the window on the main thread and shuts down in order.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    int code = quorrel::app_main(args);
    // app_main has shut the program down in order. Leave without running static destructors: none
    // is needed, and threads of the libraries underneath (graphics driver, resolver) may still run.
    std::fflush(stdout);
    std::fflush(stderr);
    std::quick_exit(code);
}

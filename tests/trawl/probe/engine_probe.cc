// A process that runs one engine for the engine tests.
//   engine_probe <root> <index folder>
// Reads commands from standard input, one per line: "save" asks for a
// save. End of input stops the engine and exits 0. Log lines go to standard
// error as the engine writes them; "ready" goes there once a live index is
// installed.
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "engine.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  trawl::engine::Options o;
  o.root = argv[1];
  o.dir = argv[2];
  o.follower_poll = std::chrono::milliseconds(200);
  o.follower_wait = std::chrono::milliseconds(100);
  std::string err;
  auto eng = trawl::engine::Engine::start(o, &err);
  if (!eng) {
    std::cerr << "start failed: " << err << "\n";
    return 1;
  }
  while (!eng->live()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  trawl::engine::log_line("ready");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "save") eng->save();
  }
  eng->stop();
  return 0;
}

// Queries per second of one SCPI query through liblxi (lxi-tools' library), VXI-11 or raw socket,
// in one process: the third-party baseline for our own VISA layer.
// usage: lxi_query_bench ADDRESS vxi11|raw QUERY SECONDS
#include <lxi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: lxi_query_bench ADDRESS vxi11|raw QUERY SECONDS\n");
    return 2;
  }
  const char* address = argv[1];
  bool raw = std::strcmp(argv[2], "raw") == 0;
  std::string query = std::string(argv[3]) + (raw ? "\n" : "");
  double seconds = std::atof(argv[4]);
  lxi_init();
  int device = lxi_connect(address, raw ? 5025 : 0, "inst0", 3000, raw ? RAW : VXI11);
  if (device == LXI_ERROR) {
    std::fprintf(stderr, "lxi_query_bench: cannot connect to %s\n", address);
    return 1;
  }
  char reply[512];
  long count = 0;
  auto start = std::chrono::steady_clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    if (lxi_send(device, query.c_str(), static_cast<int>(query.size()), 3000) == LXI_ERROR ||
        lxi_receive(device, reply, sizeof reply, 3000) == LXI_ERROR) {
      std::fprintf(stderr, "lxi_query_bench: query failed after %ld\n", count);
      return 1;
    }
    ++count;
    elapsed = std::chrono::steady_clock::now() - start;
  } while (elapsed.count() < seconds);
  lxi_disconnect(device);
  std::printf("%.0f\n", static_cast<double>(count) / elapsed.count());
  return 0;
}

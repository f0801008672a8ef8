// Feeds arbitrary bytes to the SCPI parser and to a whole simulated instrument session: nothing
// may crash, hang or leak, and every reply must be a complete message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/engine/scpi_parser.h"
#include "sim/engine/simulator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  sim::scpi::ParsedMessage parsed = sim::scpi::parseMessage(text);
  for (const auto& unit : parsed.units) {
    for (const auto& p : unit.params) {
      sim::scpi::parseNumber(p, {"HZ", "S", "V"});
      sim::scpi::parseChannelList(p);
      sim::scpi::unquote(p);
    }
  }
  static sim::Simulator simulator;
  auto session = simulator.openSession("socket");
  // The input may hold several messages separated by line feeds, as on a socket.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    session->receive(text.substr(start, end - start));
    start = end;
  }
  while (auto out = session->takeReady(1 << 20)) {
    if (!out->endOfMessage) std::abort();
  }
  return 0;
}

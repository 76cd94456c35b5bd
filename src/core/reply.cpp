#include "core/reply.h"

namespace talvex {

void cut_between_characters(std::string_view text, std::size_t from, std::size_t to, std::size_t part,
                            std::vector<std::size_t>& cuts) {
  std::size_t at = from + part;
  while (at < to) {
    // A byte below 0x80 is a whole character: a cut right before it splits none.
    while (at < to && static_cast<unsigned char>(text[at]) >= 0x80) ++at;
    if (at >= to) break;
    cuts.push_back(at);
    at += part;
  }
}

void ReplyPartSink::put_text(std::string_view text) const {
  if (text.empty()) return;
  std::vector<std::size_t> cuts{0};
  cut_between_characters(text, 0, text.size(), part, cuts);
  cuts.push_back(text.size());
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
    put(std::string(text.substr(cuts[i], cuts[i + 1] - cuts[i])), std::string(), false);
}

}  // namespace talvex

/*
 * Turns the zap section's texts into logger settings. LevelFromName maps a level name to
 * global::Level after lower-casing it. The Zap methods apply that mapping to the section's Level,
 * or map EncodeLevel to a LevelEncoder.
 */
#include "config/zap.h"

namespace kvz::config {
namespace {

// Lower-cases ASCII letters only; every other byte passes through unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

global::Level LevelFromName(std::string_view name) {
  std::string l = Lower(name);
  if (l == "debug") return global::Level::Debug;
  if (l == "info") return global::Level::Info;
  if (l == "warn") return global::Level::Warn;
  if (l == "error") return global::Level::Error;
  if (l == "dpanic") return global::Level::DPanic;
  if (l == "panic") return global::Level::Panic;
  if (l == "fatal") return global::Level::Fatal;
  return global::Level::Debug;
}

global::Level Zap::TransportLevel() {
  Level = Lower(Level);
  return LevelFromName(Level);
}

global::Level Zap::LevelValue() const { return LevelFromName(Level); }

LevelEncoder Zap::ZapEncodeLevel() const {
  if (EncodeLevel == "LowercaseLevelEncoder") return LevelEncoder::Lowercase;
  if (EncodeLevel == "LowercaseColorLevelEncoder") return LevelEncoder::LowercaseColor;
  if (EncodeLevel == "CapitalLevelEncoder") return LevelEncoder::Capital;
  if (EncodeLevel == "CapitalColorLevelEncoder") return LevelEncoder::CapitalColor;
  // EncodeLevel is compared with its exact letter case, so "capitalLevelEncoder" falls through to
  // Lowercase.
  return LevelEncoder::Lowercase;
}

}  // namespace kvz::config

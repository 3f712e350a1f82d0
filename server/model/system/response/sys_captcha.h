/*
 * Carries the captcha reply: an id for the challenge, the picture embedded as a PNG data URL, the
 * length of the expected answer and whether captcha is switched on.
 */
#pragma once
// Reply data of the captcha route.
#include <cstdint>
#include <string>

#include "utils/record/record.h"

namespace kvz::response {

struct SysCaptchaResponse {
  std::string CaptchaId;
  std::string PicPath;  // "data:image/png;base64,..."
  int64_t CaptchaLength = 0;
  bool OpenCaptcha = false;
};

}  // namespace kvz::response

KVZ_RECORD(kvz::response::SysCaptchaResponse,
  KVZ_FIELD(kvz::response::SysCaptchaResponse, CaptchaId).key("captchaId"),
  KVZ_FIELD(kvz::response::SysCaptchaResponse, PicPath).key("picPath"),
  KVZ_FIELD(kvz::response::SysCaptchaResponse, CaptchaLength).key("captchaLength"),
  KVZ_FIELD(kvz::response::SysCaptchaResponse, OpenCaptcha).key("openCaptcha"));

#pragma once
#include <cstdint>

#include "utils/record/record.h"

namespace kvz::config {

// Section captcha: the digit captcha of the log-in.
struct Captcha {
  int64_t KeyLong = 0;            // digits of a captcha
  int64_t ImgWidth = 0;
  int64_t ImgHeight = 0;
  int64_t OpenCaptcha = 0;        // failed log-ins before a captcha is demanded
  int64_t OpenCaptchaTimeOut = 0; // seconds that a failure counter lives
};

}  // namespace kvz::config

KVZ_RECORD(kvz::config::Captcha,
           KVZ_FIELD(kvz::config::Captcha, KeyLong).key("key-long"),
           KVZ_FIELD(kvz::config::Captcha, ImgWidth).key("img-width"),
           KVZ_FIELD(kvz::config::Captcha, ImgHeight).key("img-height"),
           KVZ_FIELD(kvz::config::Captcha, OpenCaptcha).key("open-captcha"),
           KVZ_FIELD(kvz::config::Captcha, OpenCaptchaTimeOut).key("open-captcha-timeout"));

/*
 * Sends one prompt to the chat-completion HTTP API through libcurl and returns the text of the
 * first choice. NewChatCompletionClient hands out an HttpClient that holds the key and base URL.
 * Each CreateChatCompletion call builds the JSON body, posts it to the base URL plus
 * "/chat/completions" with a bearer header, and collects the answer through Collect. Transport
 * failures, non-2xx statuses and malformed answers each become an Error. A 2xx answer whose first
 * choice has no string content yields an empty string, not an error.
 */
#include "service/system/sys_chatgpt_client.h"

#include <curl/curl.h>

#include <mutex>
#include <nlohmann/json.hpp>

namespace kvz::system {

namespace {

// libcurl write callback: appends each received chunk to the std::string given as
// CURLOPT_WRITEDATA. Returning size * n tells curl the whole chunk was taken; any other count
// would abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

class HttpClient : public ChatCompletionClient {
 public:
  HttpClient(std::string key, std::string base) : key_(std::move(key)), base_(std::move(base)) {}

  Result<std::string> CreateChatCompletion(const std::string& prompt) override {
    // curl_global_init runs once per process on the first request, even when several threads
    // arrive at once; nothing here calls the matching cleanup.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    nlohmann::json req = {{"model", "gpt-3.5-turbo"},
                          {"messages", nlohmann::json::array({{{"role", "user"}, {"content", prompt}}})}};
    // Compact output (-1) without ASCII escaping; the replace handler puts U+FFFD for invalid
    // UTF-8 in the prompt instead of throwing.
    std::string body = req.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string url = base_;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += "/chat/completions";

    // The deleter frees the handle on every return path below.
    std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h) return Error("chat completion: cannot create a transfer");
    std::string auth = "Authorization: Bearer " + key_;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, auth.c_str());
    // The header list must outlive curl_easy_perform; hold frees it when the function returns,
    // whichever way it leaves.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> hold(headers, curl_slist_free_all);
    std::string resp;
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body.c_str());
    // An explicit size is set so curl does not measure the body with strlen; body stays alive
    // until the transfer ends.
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &resp);
    // Keeps curl from using signals for its timeouts, which matters when requests run on several
    // threads.
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    // A question waits for the service's answer, but not forever.
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, 300L);
    CURLcode rc = curl_easy_perform(h.get());
    if (rc != CURLE_OK) return Error(std::string("chat completion: ") + curl_easy_strerror(rc));
    long status = 0;
    // status stays 0 if the code cannot be read, and that lands in the non-2xx branch.
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);

    // Parsing without exceptions: a body that is not JSON becomes a discarded value, so every
    // check below fails without throwing.
    nlohmann::json j = nlohmann::json::parse(resp, nullptr, false);
    if (status < 200 || status > 299) {
      std::string msg;
      if (j.is_object() && j.contains("error") && j["error"].is_object() && j["error"].contains("message") &&
          j["error"]["message"].is_string()) {
        msg = j["error"]["message"].get<std::string>();
      }
      // For example, a 401 with an error message gives "error, status code: 401, message:
      // Incorrect API key provided". The key is never part of this text.
      return Error("error, status code: " + std::to_string(status) + (msg.empty() ? "" : ", message: " + msg));
    }
    if (!j.is_object()) return Error("chat completion: the answer is not a JSON object");
    auto choices = j.find("choices");
    if (choices == j.end() || !choices->is_array() || choices->empty()) {
      return Error("chat completion: the answer holds no choice");
    }
    // Only the first choice is read; any others are ignored.
    const auto& first = (*choices)[0];
    if (first.is_object() && first.contains("message") && first["message"].is_object()) {
      const auto& content = first["message"]["content"];
      if (content.is_string()) return content.get<std::string>();
    }
    return std::string();
  }

 private:
  std::string key_;
  std::string base_;
};

}  // namespace

std::unique_ptr<ChatCompletionClient> NewChatCompletionClient(std::string key, std::string base_url) {
  return std::make_unique<HttpClient>(std::move(key), std::move(base_url));
}

}  // namespace kvz::system

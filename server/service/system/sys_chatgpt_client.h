#pragma once
// The chat-completion client of the SQL assistant: one request kind (model
// "gpt-3.5-turbo", one user message, every other setting left out), whose
// answer is the text of the first choice's message.
#include <memory>
#include <string>

#include "utils/error.h"

namespace kvz::system {

inline constexpr const char* kChatCompletionEndpoint = "https://api.openai.com/v1";

class ChatCompletionClient {
 public:
  virtual ~ChatCompletionClient() = default;
  // Sends the prompt; the content of the first choice, or the failure.
  virtual Result<std::string> CreateChatCompletion(const std::string& prompt) = 0;
};

// A client of the service's HTTP API at base_url ("<base_url>/chat/completions"),
// sending the key as the bearer token. The key is never written to a log
// or into an error text.
std::unique_ptr<ChatCompletionClient> NewChatCompletionClient(std::string key,
                                                              std::string base_url = kChatCompletionEndpoint);

}  // namespace kvz::system

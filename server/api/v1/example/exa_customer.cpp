/*
 * Handlers of the customer routes. Each one calls the shared customer service once. A failed call
 * becomes a logged failure reply with the route's fixed text, and a successful call becomes a done
 * or ok reply. Create and list also read the caller's identity from the request context, while
 * update, delete and get act on the bound record alone.
 */
#include "api/v1/example/exa_customer.h"

#include "global/log.h"
#include "service/example/exa_customer.h"
#include "utils/claims.h"

namespace kvz::v1::example {

namespace {

const auto& customerService = kvz::example::CustomerServiceApp;
using model::example::ExaCustomer;
using typed::FailLogged;

}  // namespace

typed::Message CustomerApi::CreateExaCustomer(ExaCustomer customer, http::Context& c) {
  // The owner is always the caller, whatever the body names.
  customer.SysUserID = utils::GetUserID(c);
  // The authority id is also taken from the caller rather than the body. The list route filters by
  // the same id.
  customer.SysUserAuthorityID = utils::GetUserAuthorityId(c);
  // If the service fails, nothing is returned but the failure.
  if (auto st = customerService.CreateExaCustomer(customer); !st.ok()) return FailLogged("创建失败", st.error());
  return typed::Done("创建成功");
}

typed::Message CustomerApi::DeleteExaCustomer(const ExaCustomer& customer) {
  if (auto st = customerService.DeleteExaCustomer(customer); !st.ok()) return FailLogged("删除失败", st.error());
  return typed::Done("删除成功");
}

typed::Message CustomerApi::UpdateExaCustomer(const ExaCustomer& customer) {
  if (auto st = customerService.UpdateExaCustomer(customer); !st.ok()) return FailLogged("更新失败", st.error());
  return typed::Done("更新成功");
}

typed::Reply<model::example::response::ExaCustomerResponse> CustomerApi::GetExaCustomer(const ExaCustomer& customer) {
  // Only the bound record's ID drives the look-up. Its other fields are ignored.
  auto got = customerService.GetExaCustomer(customer.Model.ID);
  if (!got.ok()) return FailLogged("获取失败", got.error());
  return typed::Ok(model::example::response::ExaCustomerResponse{*got}, "获取成功");
}

typed::Reply<typed::Page<ExaCustomer>> CustomerApi::GetExaCustomerList(const request::PageInfo& info, http::Context& c) {
  auto page = customerService.GetCustomerInfoList(utils::GetUserAuthorityId(c), info);
  // Unlike the other routes, this failure passes the word with the error's text appended, and a
  // separate fixed text as a third argument.
  if (!page.ok()) return FailLogged("获取失败" + page.error().text(), page.error(), "获取失败!");
  // The page echoes the request's Page and PageSize next to the service's total.
  return typed::Ok(typed::MakePage(std::move(page->list), page->total, info.Page, info.PageSize), "获取成功");
}

}  // namespace kvz::v1::example

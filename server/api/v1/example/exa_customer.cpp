#include "api/v1/example/exa_customer.h"

#include "core/http/bind.h"
#include "global/log.h"
#include "model/common/response.h"
#include "model/example/response/response.h"
#include "service/example/exa_customer.h"
#include "utils/claims.h"
#include "utils/validator.h"
#include "utils/verify.h"

namespace kvz::v1::example {

namespace {

const auto& customerService = kvz::example::CustomerServiceApp;
using model::example::ExaCustomer;

void LogError(std::string_view msg, const Error& e) { global::KVZ_LOG().Error(msg, {global::Err(e)}); }

}  // namespace

void CustomerApi::CreateExaCustomer(http::Context& c) {
  ExaCustomer customer;
  if (auto st = http::ShouldBindJSON(c, customer); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  if (auto st = utils::Verify(customer, utils::CustomerVerify); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  // The owner is always the caller, whatever the body names.
  customer.SysUserID = utils::GetUserID(c);
  customer.SysUserAuthorityID = utils::GetUserAuthorityId(c);
  if (auto st = customerService.CreateExaCustomer(customer); !st.ok()) {
    LogError("创建失败!", st.error());
    response::FailWithMessage("创建失败", c);
    return;
  }
  response::OkWithMessage("创建成功", c);
}

void CustomerApi::DeleteExaCustomer(http::Context& c) {
  ExaCustomer customer;
  if (auto st = http::ShouldBindJSON(c, customer); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  if (auto st = utils::Verify(customer.Model, utils::IdVerify); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  if (auto st = customerService.DeleteExaCustomer(customer); !st.ok()) {
    LogError("删除失败!", st.error());
    response::FailWithMessage("删除失败", c);
    return;
  }
  response::OkWithMessage("删除成功", c);
}

void CustomerApi::UpdateExaCustomer(http::Context& c) {
  ExaCustomer customer;
  if (auto st = http::ShouldBindJSON(c, customer); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  if (auto st = utils::Verify(customer.Model, utils::IdVerify); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  if (auto st = utils::Verify(customer, utils::CustomerVerify); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  if (auto st = customerService.UpdateExaCustomer(customer); !st.ok()) {
    LogError("更新失败!", st.error());
    response::FailWithMessage("更新失败", c);
    return;
  }
  response::OkWithMessage("更新成功", c);
}

void CustomerApi::GetExaCustomer(http::Context& c) {
  ExaCustomer customer;
  if (auto st = http::ShouldBindQuery(c, customer); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  if (auto st = utils::Verify(customer.Model, utils::IdVerify); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  auto got = customerService.GetExaCustomer(customer.Model.ID);
  if (!got.ok()) {
    LogError("获取失败!", got.error());
    response::FailWithMessage("获取失败", c);
    return;
  }
  response::OkWithDetailed(model::example::response::ExaCustomerResponse{*got}, "获取成功", c);
}

void CustomerApi::GetExaCustomerList(http::Context& c) {
  request::PageInfo info;
  if (auto st = http::ShouldBindQuery(c, info); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  if (auto st = utils::Verify(info, utils::PageInfoVerify); !st.ok()) {
    response::FailWithMessage(st.error().text(), c);
    return;
  }
  auto page = customerService.GetCustomerInfoList(utils::GetUserAuthorityId(c), info);
  if (!page.ok()) {
    LogError("获取失败!", page.error());
    response::FailWithMessage("获取失败" + page.error().text(), c);
    return;
  }
  response::PageResult r;
  r.List = record::ToJson(page->list);
  r.Total = page->total;
  r.Page = info.Page;
  r.PageSize = info.PageSize;
  response::OkWithDetailed(r, "获取成功", c);
}

}  // namespace kvz::v1::example

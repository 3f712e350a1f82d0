/*
 * Declares the role, menu, user, API-route and revoked-token records as plain structs, then
 * registers each struct's fields with KVZ_RECORD after the namespace closes, giving per field a
 * key, an optional column name and store tags. The structs link by value and by lists: a user
 * embeds its current role and lists all its roles, a role lists its menus, users, child roles and
 * data roles, and a menu lists roles, child menus, parameters and buttons. The many2many tags name
 * the join tables, two of which (sys_user_authority, sys_authority_menus) also have their own row
 * structs here. Roles are found by number, menus by their Name text.
 */
#pragma once
// The persisted records of console identity and access: roles, menus with
// their parameters and buttons, users, their link rows, API routes and
// revoked tokens. They reference each other, so they are declared together
// in the order their members need.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "global/model.h"
#include "utils/record/record.h"
#include "utils/time.h"

namespace kvz::model::system {

// The avatar a user gets when none is given.
inline constexpr std::string_view kDefaultHeaderImg = "/img/default-avatar.png";

// Forward declarations let SysAuthority hold vectors of SysUser and SysBaseMenu before those are
// defined; std::vector accepts an incomplete element type in a member declaration (C++17) as long
// as the type is complete before the vector is used. SysUser holds a SysAuthority by value, so
// SysAuthority must be fully defined first.
struct SysUser;
struct SysBaseMenu;

struct SysAuthority {
  Time CreatedAt;
  Time UpdatedAt;
  std::optional<Time> DeletedAt;  // a plain column: roles are never soft-deleted
  // Primary key, auto-incremented by the store; other records refer to a role only through this
  // number (ParentId, SysUser.AuthorityId, the link rows).
  uint64_t AuthorityId = 0;
  std::string AuthorityName;
  // optional, so a row can have no parent at all rather than a parent of 0.
  std::optional<uint64_t> ParentId;
  // Other roles joined through the sys_data_authority_id table named in the tag; a role-to-role
  // list with no column of its own.
  std::vector<SysAuthority> DataAuthorityId;
  // Unlike the other lists, carries no column and no relation tag.
  std::vector<SysAuthority> Children;
  // Shares the sys_authority_menus join table with SysBaseMenu.SysAuthoritys, seen from the other
  // side; SysAuthorityMenu describes its rows.
  std::vector<SysBaseMenu> SysBaseMenus;
  // Tagged nojson, so the users of a role are not among the role's JSON keys; the join table is
  // the one SysUserAuthority describes.
  std::vector<SysUser> Users;
  std::string DefaultRouter;
  static constexpr std::string_view TableName() { return "sys_authorities"; }
};

// Has no TableName, and SysBaseMenu registers its Meta member with inlinecolumns, so these values
// sit in the menu's own row.
struct Meta {
  std::string ActiveName;
  bool KeepAlive = false;
  bool DefaultMenu = false;
  std::string Title;
  std::string Icon;
  bool CloseTab = false;
};

// Keyed by its Name text and tied to its menu through SysBaseMenuName, the menu's text key, not a
// number.
struct SysBaseMenuParameter {
  std::string Name;
  Time CreatedAt;
  Time UpdatedAt;
  std::string SysBaseMenuName;
  std::string Type;
  std::string Key;
  std::string Value;
};

struct SysBaseMenuBtn {
  std::string Name;
  Time CreatedAt;
  Time UpdatedAt;
  // Unlike SysAuthority.DeletedAt, this one carries the softDelete tag, and it is nojson.
  std::optional<Time> DeletedAt;
  std::string ButtonName;
  std::string Desc;
  std::string SysBaseMenuName;
};

// Menus form a tree through ParentName holding another menu's Name; since Name is the primary key,
// renaming a menu touches every ParentName, SysBaseMenuName and MenuName that stores it.
struct SysBaseMenu {
  std::string Name;
  Time CreatedAt;
  Time UpdatedAt;
  // Tagged nojson: kept in the row but not among the JSON keys.
  uint64_t MenuLevel = 0;
  std::string ParentName;
  std::string Path;
  bool Hidden = false;
  std::string Component;
  int64_t Sort = 0;
  // Qualified as system::Meta because a member named Meta would change what the name Meta means
  // inside the class, which C++ forbids; SysAuthorityBtn.SysBaseMenuBtn is qualified for the same
  // reason.
  system::Meta Meta;
  std::vector<SysAuthority> SysAuthoritys;
  std::vector<SysBaseMenu> Children;
  std::vector<SysBaseMenuParameter> Parameters;
  std::vector<SysBaseMenuBtn> MenuBtn;
  static constexpr std::string_view TableName() { return "sys_base_menus"; }
};

struct SysUser {
  global::KVZ_MODEL Model;
  std::string UUID;
  std::string Username;
  // Tagged nojson, keeping the hash out of the user's JSON keys.
  std::string Password;  // bcrypt hash
  std::string NickName;
  std::string SideMode;
  // The column default in the tag repeats kDefaultHeaderImg as literal text, so the two have to be
  // changed together.
  std::string HeaderImg;
  std::string BaseColor;
  std::string ActiveColor;
  // The current role: Authority below is loaded through it as the foreign key, while Authorities
  // lists every role the user holds through sys_user_authority.
  uint64_t AuthorityId = 0;
  SysAuthority Authority;
  std::vector<SysAuthority> Authorities;
  std::string Phone;
  std::string Email;
  int64_t Enable = 0;
  static constexpr std::string_view TableName() { return "sys_users"; }
};

// Row of the join table named by SysUser.Authorities and SysAuthority.Users; neither id is among
// the JSON keys.
struct SysUserAuthority {
  uint64_t SysUserId = 0;
  uint64_t SysAuthorityAuthorityId = 0;
  static constexpr std::string_view TableName() { return "sys_user_authority"; }
};

// Row of sys_authority_menus; its column names are given explicitly (sys_base_menu_name,
// sys_authority_authority_id) rather than taken from the member names.
struct SysAuthorityMenu {
  std::string MenuName;
  uint64_t AuthorityId = 0;
  static constexpr std::string_view TableName() { return "sys_authority_menus"; }
};

// Grants one button on one menu to a role; it has no TableName and every field is nojson.
struct SysAuthorityBtn {
  uint64_t AuthorityId = 0;
  std::string SysMenuName;
  uint64_t SysBaseMenuBtnID = 0;
  system::SysBaseMenuBtn SysBaseMenuBtn;
};

struct SysApi {
  global::KVZ_MODEL Model;
  std::string Path;
  std::string Description;
  std::string ApiGroup;
  std::string Method;
  static constexpr std::string_view TableName() { return "sys_apis"; }
};

// Revoked tokens kept whole in a text column; Jwt is nojson.
struct JwtBlacklist {
  global::KVZ_MODEL Model;
  std::string Jwt;
};

}  // namespace kvz::model::system

// Shorthand for the lists below, undefined at the end so it does not leak into files that include
// this header; records.h defines it again.
#define KVZ_S kvz::model::system

// Keys mostly turn member names into camelCase (AuthorityId becomes authorityId), but CreatedAt
// and UpdatedAt keep their spelling; the relation lists are nocolumn and get their joins from the
// many2many tags.
KVZ_RECORD(KVZ_S::SysAuthority,
  KVZ_FIELD(KVZ_S::SysAuthority, CreatedAt).key("CreatedAt"),
  KVZ_FIELD(KVZ_S::SysAuthority, UpdatedAt).key("UpdatedAt"),
  KVZ_FIELD(KVZ_S::SysAuthority, DeletedAt).key("DeletedAt"),
  KVZ_FIELD(KVZ_S::SysAuthority, AuthorityId).key("authorityId").sql("primaryKey;autoIncrement;not null;unique;comment:角色ID"),
  KVZ_FIELD(KVZ_S::SysAuthority, AuthorityName).key("authorityName").sql("comment:角色名"),
  KVZ_FIELD(KVZ_S::SysAuthority, ParentId).key("parentId").sql("comment:父角色ID"),
  KVZ_FIELD(KVZ_S::SysAuthority, DataAuthorityId).key("dataAuthorityId").nocolumn().sql("many2many:sys_data_authority_id"),
  KVZ_FIELD(KVZ_S::SysAuthority, Children).key("children").nocolumn(),
  KVZ_FIELD(KVZ_S::SysAuthority, SysBaseMenus).key("menus").nocolumn().sql("many2many:sys_authority_menus"),
  KVZ_FIELD(KVZ_S::SysAuthority, Users).nojson().nocolumn().sql("many2many:sys_user_authority"),
  KVZ_FIELD(KVZ_S::SysAuthority, DefaultRouter).key("defaultRouter").sql("comment:默认菜单;default:overview"));

KVZ_RECORD(KVZ_S::Meta,
  KVZ_FIELD(KVZ_S::Meta, ActiveName).key("activeName").sql("comment:高亮菜单"),
  KVZ_FIELD(KVZ_S::Meta, KeepAlive).key("keepAlive").sql("comment:是否缓存"),
  KVZ_FIELD(KVZ_S::Meta, DefaultMenu).key("defaultMenu").sql("comment:是否是基础路由（开发中）"),
  KVZ_FIELD(KVZ_S::Meta, Title).key("title").sql("comment:菜单名"),
  KVZ_FIELD(KVZ_S::Meta, Icon).key("icon").sql("comment:菜单图标"),
  KVZ_FIELD(KVZ_S::Meta, CloseTab).key("closeTab").sql("comment:自动关闭tab"));

KVZ_RECORD(KVZ_S::SysBaseMenuParameter,
  KVZ_FIELD(KVZ_S::SysBaseMenuParameter, Name).key("name").sql("primaryKey"),
  KVZ_FIELD(KVZ_S::SysBaseMenuParameter, CreatedAt).key("CreatedAt"),
  KVZ_FIELD(KVZ_S::SysBaseMenuParameter, UpdatedAt).key("UpdatedAt"),
  KVZ_FIELD(KVZ_S::SysBaseMenuParameter, SysBaseMenuName).key("SysBaseMenuName"),
  KVZ_FIELD(KVZ_S::SysBaseMenuParameter, Type).key("type").sql("comment:地址栏携带参数为params还是query"),
  KVZ_FIELD(KVZ_S::SysBaseMenuParameter, Key).key("key").sql("comment:地址栏携带参数的key"),
  KVZ_FIELD(KVZ_S::SysBaseMenuParameter, Value).key("value").sql("comment:地址栏携带参数的值"));

KVZ_RECORD(KVZ_S::SysBaseMenuBtn,
  KVZ_FIELD(KVZ_S::SysBaseMenuBtn, Name).key("Name").sql("primaryKey"),
  KVZ_FIELD(KVZ_S::SysBaseMenuBtn, CreatedAt).key("CreatedAt"),
  KVZ_FIELD(KVZ_S::SysBaseMenuBtn, UpdatedAt).key("UpdatedAt"),
  KVZ_FIELD(KVZ_S::SysBaseMenuBtn, DeletedAt).nojson().sql("index;softDelete"),
  KVZ_FIELD(KVZ_S::SysBaseMenuBtn, ButtonName).key("buttonname").sql("comment:按钮关键key"),
  KVZ_FIELD(KVZ_S::SysBaseMenuBtn, Desc).key("desc").sql("comment:按钮备注"),
  KVZ_FIELD(KVZ_S::SysBaseMenuBtn, SysBaseMenuName).key("sysBaseMenuName").sql("comment:菜单Name"));

// Meta's fields enter the row through inlinecolumns; the four lists are nocolumn and only
// SysAuthoritys names a join table.
KVZ_RECORD(KVZ_S::SysBaseMenu,
  KVZ_FIELD(KVZ_S::SysBaseMenu, Name).key("name").sql("primaryKey"),
  KVZ_FIELD(KVZ_S::SysBaseMenu, CreatedAt).key("CreatedAt"),
  KVZ_FIELD(KVZ_S::SysBaseMenu, UpdatedAt).key("UpdatedAt"),
  KVZ_FIELD(KVZ_S::SysBaseMenu, MenuLevel).nojson(),
  KVZ_FIELD(KVZ_S::SysBaseMenu, ParentName).key("parentName").sql("comment:父菜单name"),
  KVZ_FIELD(KVZ_S::SysBaseMenu, Path).key("path").sql("comment:路由path"),
  KVZ_FIELD(KVZ_S::SysBaseMenu, Hidden).key("hidden").sql("comment:是否在列表隐藏"),
  KVZ_FIELD(KVZ_S::SysBaseMenu, Component).key("component").sql("comment:对应前端文件路径"),
  KVZ_FIELD(KVZ_S::SysBaseMenu, Sort).key("sort").sql("comment:排序标记"),
  KVZ_FIELD(KVZ_S::SysBaseMenu, Meta).key("meta").inlinecolumns(),
  KVZ_FIELD(KVZ_S::SysBaseMenu, SysAuthoritys).key("authoritys").nocolumn().sql("many2many:sys_authority_menus"),
  KVZ_FIELD(KVZ_S::SysBaseMenu, Children).key("children").nocolumn(),
  KVZ_FIELD(KVZ_S::SysBaseMenu, Parameters).key("parameters").nocolumn(),
  KVZ_FIELD(KVZ_S::SysBaseMenu, MenuBtn).key("menuBtn").nocolumn());

// Model is embedded, so its fields sit at the top level beside uuid and userName; several columns
// carry defaults in their tags.
KVZ_RECORD(KVZ_S::SysUser,
  KVZ_FIELD(KVZ_S::SysUser, Model).embedded(),
  KVZ_FIELD(KVZ_S::SysUser, UUID).key("uuid").sql("index;comment:用户UUID"),
  KVZ_FIELD(KVZ_S::SysUser, Username).key("userName").sql("index;comment:用户登录名"),
  KVZ_FIELD(KVZ_S::SysUser, Password).nojson().sql("comment:用户登录密码"),
  KVZ_FIELD(KVZ_S::SysUser, NickName).key("nickName").sql("default:系统用户;comment:用户昵称"),
  KVZ_FIELD(KVZ_S::SysUser, SideMode).key("sideMode").sql("default:dark;comment:用户侧边主题"),
  KVZ_FIELD(KVZ_S::SysUser, HeaderImg).key("headerImg").sql("default:/img/default-avatar.png;comment:用户头像"),
  KVZ_FIELD(KVZ_S::SysUser, BaseColor).key("baseColor").sql("default:#fff;comment:基础颜色"),
  KVZ_FIELD(KVZ_S::SysUser, ActiveColor).key("activeColor").sql("default:#1890ff;comment:活跃颜色"),
  KVZ_FIELD(KVZ_S::SysUser, AuthorityId).key("authorityId").sql("default:888;comment:用户角色ID"),
  KVZ_FIELD(KVZ_S::SysUser, Authority).key("authority").nocolumn().sql("foreignKey:AuthorityId;references:AuthorityId"),
  KVZ_FIELD(KVZ_S::SysUser, Authorities).key("authorities").nocolumn().sql("many2many:sys_user_authority"),
  KVZ_FIELD(KVZ_S::SysUser, Phone).key("phone").sql("comment:用户手机号"),
  KVZ_FIELD(KVZ_S::SysUser, Email).key("email").sql("comment:用户邮箱"),
  KVZ_FIELD(KVZ_S::SysUser, Enable).key("enable").sql("default:1;comment:用户是否被冻结 1正常 2冻结"));

KVZ_RECORD(KVZ_S::SysUserAuthority,
  KVZ_FIELD(KVZ_S::SysUserAuthority, SysUserId).nojson(),
  KVZ_FIELD(KVZ_S::SysUserAuthority, SysAuthorityAuthorityId).nojson());

KVZ_RECORD(KVZ_S::SysAuthorityMenu,
  KVZ_FIELD(KVZ_S::SysAuthorityMenu, MenuName).key("menuName").column("sys_base_menu_name").sql("comment:菜单Name"),
  KVZ_FIELD(KVZ_S::SysAuthorityMenu, AuthorityId).nojson().column("sys_authority_authority_id").sql("comment:角色ID"));

KVZ_RECORD(KVZ_S::SysAuthorityBtn,
  KVZ_FIELD(KVZ_S::SysAuthorityBtn, AuthorityId).nojson().sql("comment:角色ID"),
  KVZ_FIELD(KVZ_S::SysAuthorityBtn, SysMenuName).nojson().sql("comment:菜单Name"),
  KVZ_FIELD(KVZ_S::SysAuthorityBtn, SysBaseMenuBtnID).nojson().column("sys_base_menu_btn_id").sql("comment:菜单按钮ID"),
  KVZ_FIELD(KVZ_S::SysAuthorityBtn, SysBaseMenuBtn).nojson().nocolumn().sql("foreignKey:SysBaseMenuBtnID;references:Name"));

KVZ_RECORD(KVZ_S::SysApi,
  KVZ_FIELD(KVZ_S::SysApi, Model).embedded(),
  KVZ_FIELD(KVZ_S::SysApi, Path).key("path").sql("comment:api路径"),
  KVZ_FIELD(KVZ_S::SysApi, Description).key("description").sql("comment:api中文描述"),
  KVZ_FIELD(KVZ_S::SysApi, ApiGroup).key("apiGroup").sql("comment:api组"),
  KVZ_FIELD(KVZ_S::SysApi, Method).key("method").sql("default:POST;comment:方法"));

KVZ_RECORD(KVZ_S::JwtBlacklist,
  KVZ_FIELD(KVZ_S::JwtBlacklist, Model).embedded(),
  KVZ_FIELD(KVZ_S::JwtBlacklist, Jwt).nojson().sql("type:text;comment:jwt"));

#undef KVZ_S

"""The one description of the store's 22 entities.

The generator (../entc/gen.py) reads ENTITIES and writes every record,
mutation, builder, client, package and table description from it. Change
an entity here, never in the generated code.

Entity keys:
  name      the entity's type name ("SysApis")
  table     its table
  label     the name its not-found and not-singular errors carry
  package   the per-entity namespace (defaults to the lower-case name)
  id        "int64" when the schema declares the id (a create may set it),
            "int" when only the database assigns it
  id_validator  "positive": a set id must be at least 1
  json      "always": every field written, absent ones as null;
            "omitempty": empty members left out
  fields    in schema order (below)
  indexes   (name, unique, [columns])

Field keys:
  column    the column; the member's name follows from it
  kind      string, time, bool, int, int64, int8, uint, strings (a JSON list of texts)
  optional  may be NULL; a create does not require it; can be cleared
  nillable  the record member can be absent
  immutable set on create only
  unique    the column is unique
  default   create default: a constant, or NOW for the current time
  update_default  NOW: filled by updates that neither set nor clear it
  json      "hidden": never written into the JSON form
  secret    masked in the text form and in statement logs
"""

NOW = "now"

# The default avatar of a new console user: a setting of the store's
# package (sysusers::DefaultHeaderImg), replaceable at start.
DEFAULT_HEADER_IMG = "https://static.rx-wayside.invalid/avatar/default.png"


def f(column, kind, **flags):
    d = {"column": column, "kind": kind}
    d.update(flags)
    return d


def opt(column, kind, **flags):
    """An optional, nillable field: absent stands for NULL."""
    return f(column, kind, optional=True, nillable=True, **flags)


def std_times():
    return [opt("created_at", "time"), opt("updated_at", "time"), opt("deleted_at", "time")]


def deleted_at_index(table):
    return [("idx_%s_deleted_at" % table, False, ["deleted_at"])]


def entity(name, table, label=None, id="int64", json="omitempty", fields=(), indexes=(), **kw):
    d = {
        "name": name,
        "table": table,
        "label": label or table,
        "package": kw.pop("package", name.lower()),
        "id": id,
        "json": json,
        "fields": list(fields),
        "indexes": list(indexes),
    }
    d.update(kw)
    return d


ENTITIES = [
    entity("CasbinRule", "casbin_rules", label="casbin_rule",
           fields=[opt(c, "string") for c in ("ptype", "v0", "v1", "v2", "v3", "v4", "v5")],
           indexes=[("idx_casbin_rule", True, ["ptype", "v0", "v1", "v2", "v3", "v4", "v5"])]),
    entity("ExaCustomers", "exa_customers",
           fields=std_times() + [opt("customer_name", "string"), opt("customer_phone_data", "string"),
                                 opt("sys_user_id", "int"), opt("sys_user_authority_id", "int")],
           indexes=deleted_at_index("exa_customers")),
    entity("ExaFileChunks", "exa_file_chunks",
           fields=std_times() + [opt("exa_file_id", "int"), opt("file_chunk_number", "int"),
                                 opt("file_chunk_path", "string")],
           indexes=deleted_at_index("exa_file_chunks")),
    entity("ExaFileUploadAndDownloads", "exa_file_upload_and_downloads",
           fields=std_times() + [opt("name", "string"), opt("url", "string"), opt("tag", "string"),
                                 opt("key", "string")],
           indexes=deleted_at_index("exa_file_upload_and_downloads")),
    entity("ExaFiles", "exa_files",
           fields=std_times() + [opt("file_name", "string"), opt("file_md5", "string"), opt("file_path", "string"),
                                 opt("chunk_total", "int8"), opt("is_finish", "bool")],
           indexes=deleted_at_index("exa_files")),
    entity("JWTBlacklists", "jwt_blacklists",
           fields=std_times() + [opt("jwt", "string")],
           indexes=deleted_at_index("jwt_blacklists")),
    entity("SysApis", "sys_apis", json="always", id_validator="positive",
           fields=[
               opt("created_at", "time", default=NOW),
               opt("updated_at", "time", default=NOW, update_default=NOW),
               opt("deleted_at", "time"),
               opt("path", "string"),
               opt("description", "string"),
               opt("api_group", "string"),
               opt("method", "string", default="POST"),
           ]),
    entity("SysAuthorities", "sys_authorities", id="int",
           fields=[
               f("created_at", "time", immutable=True, default=NOW),
               f("updated_at", "time", default=NOW, update_default=NOW),
               opt("deleted_at", "time"),
               f("authority_id", "uint"),
               f("authority_name", "string"),
               opt("parent_id", "uint"),
               f("data_authority_id", "strings", optional=True),
               f("sys_base_menus", "strings", optional=True),
               f("users", "strings", optional=True),
               f("default_router", "string", default="overview"),
           ],
           indexes=[("sysauthorities_parent_id", False, ["parent_id"])]),
    entity("SysAuthorityBtns", "sys_authority_btns", id="int",
           fields=[f("authority_id", "uint"), f("sys_menu_name", "string"), f("sys_base_menu_btn_id", "uint")]),
    entity("SysAuthorityMenu", "sys_authority_menus", label="sys_authority_menu", id="int",
           fields=[f("sys_base_menu_name", "string", json="hidden"),
                   f("sys_authority_authority_id", "int64", json="hidden")],
           indexes=[("sysauthoritymenu_sys_base_menu_name_sys_authority_authority_id", True,
                     ["sys_base_menu_name", "sys_authority_authority_id"])]),
    entity("SysAutoCodeHistory", "sys_auto_code_histories", label="sys_auto_code_history",
           fields=std_times() + [opt(c, "string") for c in (
               "package", "business_db", "table_name", "request_meta", "auto_code_path", "injection_meta",
               "struct_name", "struct_cn_name", "api_ids")] + [opt("flag", "int64")],
           indexes=deleted_at_index("sys_auto_code_histories")),
    entity("SysAutoCodes", "sys_auto_codes", id_validator="positive",
           fields=[
               opt("created_at", "time", default=NOW),
               opt("updated_at", "time", default=NOW, update_default=NOW),
               opt("deleted_at", "time"),
               f("package_name", "string", optional=True),
               f("label", "string", optional=True),
               f("desc", "string", optional=True),
           ],
           indexes=deleted_at_index("sys_auto_codes")),
    entity("SysBaseMenuBtns", "sys_base_menu_btns", id="int",
           fields=[
               f("name", "string", json="hidden"),
               f("created_at", "time"),
               f("updated_at", "time"),
               opt("deleted_at", "time"),
               f("button_name", "string"),
               f("desc", "string"),
               f("sys_base_menu_name", "string"),
           ]),
    entity("SysBaseMenuParameters", "sys_base_menu_parameters", id="int",
           fields=[
               f("name", "string", unique=True),
               opt("created_at", "time"),
               opt("updated_at", "time"),
               opt("sys_base_menu_name", "string"),
               opt("type", "string"),
               opt("key", "string"),
               opt("value", "string"),
           ]),
    entity("SysBaseMenus", "sys_base_menus", id="int",
           fields=[
               f("name", "string", unique=True),
               opt("created_at", "time"),
               opt("updated_at", "time"),
               opt("menu_level", "int"),
               opt("parent_name", "string"),
               opt("path", "string"),
               opt("hidden", "bool"),
               opt("component", "string"),
               opt("sort", "int"),
               opt("active_name", "string"),
               opt("keep_alive", "bool"),
               opt("default_menu", "bool"),
               opt("title", "string"),
               opt("icon", "string"),
               opt("close_tab", "bool"),
           ]),
    entity("SysChatGptOptions", "sys_chat_gpt_options", id="int",
           fields=[opt("sk", "string", json="hidden", secret=True)]),
    entity("SysDataAuthorityID", "sys_data_authority_ids", label="sys_data_authority_id", id="int",
           fields=[f("sys_authority_authority_id", "int"), f("data_authority_id_authority_id", "int")],
           indexes=[("sysdataauthorityid_sys_authority_authority_id_data_authority_id_authority_id", True,
                     ["sys_authority_authority_id", "data_authority_id_authority_id"])]),
    entity("SysDictionaries", "sys_dictionaries",
           fields=std_times() + [opt("name", "string"), opt("type", "string"), opt("status", "bool"),
                                 opt("desc", "string")],
           indexes=deleted_at_index("sys_dictionaries")),
    entity("SysDictionaryDetails", "sys_dictionary_details",
           fields=std_times() + [opt("label", "string"), opt("value", "int"), opt("status", "bool"),
                                 opt("sort", "int"), opt("sys_dictionary_id", "int")],
           indexes=deleted_at_index("sys_dictionary_details")),
    entity("SysOperationRecords", "sys_operation_records",
           fields=std_times() + [opt("ip", "string"), opt("method", "string"), opt("path", "string"),
                                 opt("status", "int"), opt("latency", "int"), opt("agent", "string"),
                                 opt("error_message", "string"), opt("body", "string"), opt("resp", "string"),
                                 opt("user_id", "int")],
           indexes=deleted_at_index("sys_operation_records")),
    entity("SysUserAuthority", "sys_user_authorities", label="sys_user_authority", id="int",
           fields=[f("sys_user_id", "int", immutable=True, unique=True),
                   f("sys_authority_authority_id", "int", immutable=True, unique=True)]),
    entity("SysUsers", "sys_users",
           fields=std_times() + [
               opt("uuid", "string"),
               opt("username", "string"),
               opt("password", "string", json="hidden", secret=True),
               opt("nick_name", "string", default="系统用户"),
               opt("side_mode", "string", default="dark"),
               opt("header_img", "string", default=DEFAULT_HEADER_IMG),
               opt("base_color", "string", default="#fff"),
               opt("active_color", "string", default="#1890ff"),
               opt("authority_id", "int", default=888),
               opt("phone", "string"),
               opt("email", "string"),
               opt("enable", "int", default=1),
           ],
           indexes=deleted_at_index("sys_users") + [("idx_sys_users_username", False, ["username"]),
                                                     ("idx_sys_users_uuid", False, ["uuid"])]),
]

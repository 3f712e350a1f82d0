# Every third-party library, found once. Targets are named after the library.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(PostgreSQL REQUIRED)

pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)
pkg_check_modules(LIBXCRYPT REQUIRED IMPORTED_TARGET libxcrypt)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(GD REQUIRED IMPORTED_TARGET gdlib)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb)
# RE2: linear-time matching for policy path patterns (request paths are outside input).
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)

# SOCI ships neither a CMake config nor a .pc file on Debian.
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
foreach(_b core sqlite3 postgresql mysql odbc)
  find_library(SOCI_${_b}_LIB NAMES soci_${_b} REQUIRED)
  add_library(soci::${_b} UNKNOWN IMPORTED)
  set_target_properties(soci::${_b} PROPERTIES
    IMPORTED_LOCATION ${SOCI_${_b}_LIB}
    INTERFACE_INCLUDE_DIRECTORIES ${SOCI_INCLUDE_DIR})
endforeach()
set_property(TARGET soci::sqlite3 APPEND PROPERTY INTERFACE_LINK_LIBRARIES soci::core SQLite::SQLite3)
set_property(TARGET soci::postgresql APPEND PROPERTY INTERFACE_LINK_LIBRARIES soci::core PostgreSQL::PostgreSQL)
set_property(TARGET soci::mysql APPEND PROPERTY INTERFACE_LINK_LIBRARIES soci::core PkgConfig::MARIADB)
set_property(TARGET soci::odbc APPEND PROPERTY INTERFACE_LINK_LIBRARIES soci::core)
set_property(TARGET soci::core APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${CMAKE_DL_LIBS})

# Protocol Buffers and gRPC: the host modules' gRPC definitions.
find_package(ZLIB REQUIRED)  # gzip checks of the gRPC tests
find_package(Protobuf REQUIRED)
find_package(gRPC CONFIG REQUIRED)

#!/usr/bin/env bash
# Starts MariaDB, PostgreSQL and Redis on loopback under a temporary
# directory for the tests, and stops them by pid.
#
#   eval "$(scripts/test-servers.sh start)"   # prints export lines
#   scripts/test-servers.sh stop
#
# Ports: KVZ_TEST_MYSQL_PORT (33306), KVZ_TEST_PG_PORT (35432),
# KVZ_TEST_REDIS_PORT (36379). The state directory is remembered in
# ${KVZ_TEST_SERVERS_STATE:-/tmp/kvz-test-servers.state}.
# The passwords hold a space, "@", "/" and "host=" on purpose: every test
# that connects also checks that such values stay values.
set -euo pipefail
state_file=${KVZ_TEST_SERVERS_STATE:-/tmp/kvz-test-servers.state}
my_port=${KVZ_TEST_MYSQL_PORT:-33306}
pg_port=${KVZ_TEST_PG_PORT:-35432}
rd_port=${KVZ_TEST_REDIS_PORT:-36379}
my_pw='kvz pw@/host=x;1'
pg_pw='pg pw@/host=y;2'
as_user() { local u=$1; shift; if [ "$(id -u)" -eq 0 ]; then runuser -u "$u" -- "$@"; else "$@"; fi; }
log() { echo "test-servers: $*" >&2; }

start() {
  if [ -f "$state_file" ]; then
    log "already started ($(cat "$state_file")); run stop first"
    emit "$(cat "$state_file")"
    return 0
  fi
  local base
  base=$(mktemp -d /tmp/kvz-test-servers.XXXXXX)
  chmod 755 "$base"
  echo "$base" >"$state_file"

  # MariaDB
  local m=$base/mysql
  mkdir -p "$m/data"
  [ "$(id -u)" -eq 0 ] && chown -R mysql:mysql "$m"
  mariadb-install-db --no-defaults --user=mysql --datadir="$m/data" --auth-root-authentication-method=socket \
    --skip-test-db >"$m/install.log" 2>&1
  /usr/sbin/mariadbd --no-defaults --user=mysql --datadir="$m/data" --socket="$m/mysqld.sock" --port="$my_port" \
    --bind-address=127.0.0.1 --pid-file="$m/mysqld.pid" --log-error="$m/error.log" --skip-name-resolve \
    >/dev/null 2>&1 &
  local i=0
  until mariadb-admin --no-defaults -S "$m/mysqld.sock" ping >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 300 ] && { log "mariadb did not start"; cat "$m/error.log" >&2; exit 1; }
    sleep 0.1
  done
  mariadb --no-defaults -S "$m/mysqld.sock" -u root <<SQL
CREATE USER 'kvz'@'127.0.0.1' IDENTIFIED BY '${my_pw//\'/\'\'}';
GRANT ALL PRIVILEGES ON *.* TO 'kvz'@'127.0.0.1' WITH GRANT OPTION;
CREATE DATABASE kvz_test CHARACTER SET utf8mb4;
FLUSH PRIVILEGES;
SQL

  # PostgreSQL (initdb refuses to run as root)
  local p=$base/pg
  mkdir -p "$p"
  printf '%s\n' "$pg_pw" >"$p/pwfile"
  [ "$(id -u)" -eq 0 ] && chown -R postgres:postgres "$p"
  chmod 700 "$p"
  as_user postgres /usr/lib/postgresql/15/bin/initdb -D "$p/data" -U postgres --pwfile="$p/pwfile" -A scram-sha-256 \
    --auth-local=peer -E UTF8 --locale=C.UTF-8 >"$base/pg-initdb.log" 2>&1
  as_user postgres /usr/lib/postgresql/15/bin/pg_ctl -D "$p/data" -l "$p/server.log" -w \
    -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $p" start >"$base/pg-start.log" 2>&1
  as_user postgres psql -h "$p" -p "$pg_port" -U postgres -d postgres -qc "CREATE DATABASE kvz_test" >/dev/null

  # Redis
  local r=$base/redis
  mkdir -p "$r"
  redis-server --port "$rd_port" --bind 127.0.0.1 --daemonize yes --save '' --appendonly no --dir "$r" \
    --pidfile "$r/redis.pid" --logfile "$r/redis.log"
  i=0
  until redis-cli -p "$rd_port" ping >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 100 ] && { log "redis did not start"; exit 1; }
    sleep 0.1
  done
  emit "$base"
}

emit() {
  printf 'export KVZ_TEST_MYSQL_HOST=127.0.0.1 KVZ_TEST_MYSQL_PORT=%q KVZ_TEST_MYSQL_USER=kvz KVZ_TEST_MYSQL_PASSWORD=%q KVZ_TEST_MYSQL_DB=kvz_test\n' "$my_port" "$my_pw"
  printf 'export KVZ_TEST_MYSQL_DSN=%q\n' "kvz:$(urlenc "$my_pw")@tcp(127.0.0.1:$my_port)/kvz_test?charset=utf8mb4"
  printf 'export KVZ_TEST_PG_HOST=127.0.0.1 KVZ_TEST_PG_PORT=%q KVZ_TEST_PG_USER=postgres KVZ_TEST_PG_PASSWORD=%q KVZ_TEST_PG_DB=kvz_test\n' "$pg_port" "$pg_pw"
  printf 'export KVZ_TEST_PG_DSN=%q\n' "host='127.0.0.1' user='postgres' password='$(pgq "$pg_pw")' dbname='kvz_test' port='$pg_port' sslmode=disable"
  printf 'export KVZ_TEST_REDIS_ADDR=%q\n' "127.0.0.1:$rd_port"
}

urlenc() {
  local s=$1 out='' c i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case $c in [a-zA-Z0-9._~-]) out+=$c ;; *) out+=$(printf '%%%02X' "'$c") ;; esac
  done
  printf '%s' "$out"
}
pgq() { local s=${1//\\/\\\\}; printf '%s' "${s//\'/\\\'}"; }

stop() {
  [ -f "$state_file" ] || { log "not started"; return 0; }
  local base
  base=$(cat "$state_file")
  if [ -f "$base/mysql/mysqld.pid" ]; then
    local pid
    pid=$(cat "$base/mysql/mysqld.pid")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  if [ -f "$base/pg/data/postmaster.pid" ]; then
    local pid
    pid=$(head -1 "$base/pg/data/postmaster.pid")
    kill -INT "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  if [ -f "$base/redis/redis.pid" ]; then
    local pid
    pid=$(cat "$base/redis/redis.pid")
    redis-cli -p "$rd_port" shutdown nosave >/dev/null 2>&1 || kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$base"
  rm -f "$state_file"
}

case ${1:-} in
  start) start ;;
  stop) stop ;;
  env) [ -f "$state_file" ] && emit "$(cat "$state_file")" ;;
  *) echo "usage: $0 start|stop|env" >&2; exit 2 ;;
esac

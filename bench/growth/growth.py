#!/usr/bin/python3
"""How the console's own work grows with its data, measured through the built
server on SQLite with raw SQLite (bench/growth/raw_sqlite.cpp, the C library
alone) running the same statements on the same file beside it.

Builds the data straight into the database file of a set-up installation:
N = 1 000, 10 000, 100 000 rows of APIs, dictionary entries and operation
records; 10 .. 100 000 policy rules for the administrator's role; 1 000 and
40 000 menus linked to it; 1 000 and 120 000 ids to delete. Prints one table
of N against median latency and checks the goals as ratios from this run.
Run by hand, never by CI:

    bench/growth/growth.py [--quick]
"""
import argparse, base64, hashlib, hmac, http.client, json, os, shutil, signal, socket, sqlite3, statistics
import subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("KVZ_SERVER_BIN", os.path.join(ROOT, "build", "bin", "server"))
WORK = os.environ.get("KVZ_GROWTH_DIR", "/tmp/kvz-growth")
UUID = "5b1f0b0e-1c1a-4c3e-9d7a-00000000b001"
LIST_INDEXES = [("sys_apis", "idx_sys_apis_list"), ("sys_dictionary_details", "idx_sys_dictionary_details_list"),
                ("sys_operation_records", "idx_sys_operation_records_list")]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def config_text(port, key="growth-before-setup", db_name=""):
    return ("jwt:\n  signing-key: %s\n  expires-time: 7d\n  buffer-time: 1d\n  issuer: KVZ\n"
            "zap:\n  level: error\n  director: log\n  log-in-console: false\n"
            "system:\n  env: public\n  addr: %d\n  db-type: sqlite\n  router-prefix: \"\"\n"
            "  default-password: \"907358\"\n"
            "sqlite:\n  path: ./\n  db-name: \"%s\"\n  log-mode: silent\n" % (key, port, db_name))


class Server:
    def __init__(self, ws, port):
        self.ws, self.port = ws, port
        self.log = open(os.path.join(ws, "server.out"), "ab")
        self.p = subprocess.Popen([BIN, "-c", "config.yaml"], cwd=ws, stdout=self.log, stderr=self.log)
        for _ in range(600):
            try:
                c = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
                c.request("GET", "/health")
                if c.getresponse().status == 200:
                    break
            except OSError:
                pass
            if self.p.poll() is not None:
                raise SystemExit("server ended at start; see %s/server.out" % ws)
            time.sleep(0.05)
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)

    def call(self, method, path, body=None, token=None):
        h = {"Content-Type": "application/json"}
        if token:
            h["x-token"] = token
        data = None if body is None else json.dumps(body).encode()
        self.conn.request(method, path, body=data, headers=h)
        r = self.conn.getresponse()
        return r.status, r.read()

    def stop(self):
        self.p.send_signal(signal.SIGTERM)
        try:
            self.p.wait(30)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        self.log.close()


def mint(key):
    b64 = lambda b: base64.urlsafe_b64encode(b).rstrip(b"=").decode()
    now = int(time.time())
    payload = {"UUID": UUID, "ID": 1, "Username": "admin", "NickName": "Mr.QARN", "AuthorityId": 888,
               "BufferTime": 86400, "iss": "KVZ", "aud": ["KVZ"], "exp": now + 86400 * 3, "nbf": now - 10}
    si = b64(json.dumps({"alg": "HS256", "typ": "JWT"}, separators=(",", ":")).encode()) + "." + \
        b64(json.dumps(payload, separators=(",", ":")).encode())
    return si + "." + b64(hmac.new(key.encode(), si.encode(), hashlib.sha256).digest())


def make_template():
    ws = os.path.join(WORK, "template")
    shutil.rmtree(ws, ignore_errors=True)
    os.makedirs(ws)
    port = free_port()
    with open(os.path.join(ws, "config.yaml"), "w") as f:
        f.write(config_text(port))
    s = Server(ws, port)
    st, body = s.call("POST", "/init/initdb", {"dbType": "sqlite", "dbPath": "./", "dbName": "console"})
    s.stop()
    if json.loads(body).get("code") != 0:
        raise SystemExit("set-up failed: %s" % body[:300])
    text = open(os.path.join(ws, "config.yaml")).read()
    key = text.split("signing-key:", 1)[1].split("\n", 1)[0].strip().strip('"')
    db = sqlite3.connect(os.path.join(ws, "console.db"))
    db.execute("UPDATE sys_users SET uuid = ? WHERE id = 1", (UUID,))
    db.commit()
    db.close()
    return ws, key


class Case:
    """A copy of the template with some data, served on its own port."""

    def __init__(self, template, name, fill):
        self.ws = os.path.join(WORK, name)
        shutil.rmtree(self.ws, ignore_errors=True)
        shutil.copytree(template, self.ws, ignore=shutil.ignore_patterns("log", "server.out"))
        self.db_path = os.path.join(self.ws, "console.db")
        db = sqlite3.connect(self.db_path)
        fill(db)
        db.commit()
        db.close()
        self.port = free_port()
        text = open(os.path.join(self.ws, "config.yaml")).read()
        lines, section = [], ""
        for l in text.split("\n"):
            if l and not l.startswith(" "):
                section = l.split(":")[0]
            lines.append("  addr: %d" % self.port if section == "system" and l.startswith("  addr:") else l)
        open(os.path.join(self.ws, "config.yaml"), "w").write("\n".join(lines))
        self.server = Server(self.ws, self.port)

    def close(self):
        self.server.stop()


def timed(fn, runs, reset=None, warm=1):
    for _ in range(warm):
        fn()
        if reset:
            reset()
    ms = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        ms.append((time.perf_counter() - t0) * 1000)
        if reset:
            reset()
    return statistics.median(ms)


RAW = os.path.join(WORK, "raw_sqlite")


def raw(db_path, stmts, runs, reset=None):
    """stmts: [(sql, [values])]; the median ms of the whole list."""
    fd, path = tempfile.mkstemp(dir=WORK, suffix=".sql")
    with os.fdopen(fd, "w") as f:
        for i, (sql, vals) in enumerate(stmts):
            if i:
                f.write("--\n")
            f.write(sql.strip() + "\n")
            for v in vals:
                f.write(("i:%d\n" % v) if isinstance(v, int) else ("t:%s\n" % v))
    args = [RAW, db_path, str(runs), path] + ([reset] if reset else [])
    out = subprocess.run(args, capture_output=True, text=True)
    os.unlink(path)
    if out.returncode != 0:
        raise SystemExit("raw sqlite failed: " + out.stderr)
    return float(out.stdout)


def marks(n):
    return "(" + ",".join("?" * n) + ")"


def ok(st, body, what):
    if st != 200 or json.loads(body).get("code") != 0:
        raise SystemExit("%s: HTTP %d %s" % (what, st, body[:300]))


# ---- the measures ----

def measure_rules(template, token, counts, rows):
    def fill(n):
        def f(db):
            # The role keeps only the rule of the measured route; the rest
            # are plain API paths of every method and two patterns.
            db.execute("DELETE FROM casbin_rule WHERE v0 = '888' AND NOT (v1 = '/qarn/say_hi' AND v2 = 'GET')")
            if not db.execute("SELECT 1 FROM casbin_rule WHERE v0='888' AND v1='/qarn/say_hi'").fetchone():
                db.execute("INSERT INTO casbin_rule (ptype, v0, v1, v2) VALUES ('p','888','/qarn/say_hi','GET')")
            db.execute("INSERT INTO casbin_rule (ptype, v0, v1, v2) VALUES ('p','888','/bench/k/:id','GET')")
            db.execute("INSERT INTO casbin_rule (ptype, v0, v1, v2) VALUES ('p','888','/bench/w/*','GET')")
            methods = ["POST", "GET", "PUT", "DELETE"]
            db.executemany("INSERT INTO casbin_rule (ptype, v0, v1, v2) VALUES ('p','888',?,?)",
                           (("/bench/r%d" % i, methods[i % 4]) for i in range(max(0, n - 3))))
        return f
    for n in counts:
        c = Case(template, "rules-%d" % n, fill(n))
        try:
            st, body = c.server.call("GET", "/qarn/say_hi", token=token)
            if st != 200:
                raise SystemExit("say_hi: %d %s" % (st, body[:200]))
            k = 0

            def one():
                nonlocal k
                k += 1
                c.server.call("GET", "/qarn/say_hi", token=token)
            rows.append(("private route, rules", n, timed(one, 400, warm=50), None))
        finally:
            c.close()


def measure_menus(template, token, counts, rows):
    def fill(n):
        def f(db):
            db.executemany("INSERT INTO sys_base_menus (created_at, updated_at, menu_level, parent_name, path, name,"
                           " hidden, component, sort, keep_alive, default_menu, title, icon, close_tab)"
                           " VALUES (datetime('now'), datetime('now'), 0, '0', ?, ?, 0, 'view/x.vue', ?, 0, 0, ?, 'x', 0)",
                           (("b%d" % i, "bench%d" % i, i % 100, "菜单%d" % i) for i in range(n)))
            db.executemany("INSERT INTO sys_authority_menus (sys_authority_authority_id, sys_base_menu_name)"
                           " VALUES (888, ?)", (("bench%d" % i,) for i in range(n)))
        return f
    for n in counts:
        c = Case(template, "menus-%d" % n, fill(n))
        try:
            st, body = c.server.call("POST", "/menu/getMenu", {}, token)
            ok(st, body, "getMenu")
            got = len(json.loads(body)["data"]["menus"])
            runs = 5 if n > 10000 else 15
            ours = timed(lambda: c.server.call("POST", "/menu/getMenu", {}, token), runs)
            db = sqlite3.connect(c.db_path)
            names = [r[0] for r in db.execute(
                "SELECT sys_base_menu_name FROM sys_authority_menus WHERE sys_authority_authority_id = 888")]
            db.close()
            stmts = [
                ("SELECT * FROM sys_authority_menus WHERE (sys_authority_authority_id = ?)", [888]),
                ("SELECT * FROM sys_base_menus WHERE (name IN %s) ORDER BY sort,name"
                 % marks(len(names)), names),
                ("SELECT * FROM sys_base_menu_parameters WHERE (sys_base_menu_name IN %s)"
                 % marks(len(names)), names),
                ("SELECT * FROM sys_authority_btns WHERE (authority_id = ?)", [888]),
            ]
            rows.append(("menu/getMenu, linked menus", len(names), ours, raw(c.db_path, stmts, runs)))
            if got < n:
                print("note: getMenu answered %d top menus of %d" % (got, n), file=sys.stderr)
        finally:
            c.close()


def measure_delete(template, token, counts, rows):
    def fill(n):
        def f(db):
            db.executemany("INSERT INTO sys_operation_records (created_at, updated_at, ip, method, path, status,"
                           " latency, agent, error_message, body, resp, user_id)"
                           " VALUES (datetime('now'), datetime('now'), '127.0.0.1', 'POST', ?, 200, 1000, 'bench',"
                           " '', '{}', '{}', 1)", (("/bench/p%d" % i,) for i in range(n)))
        return f
    for n in counts:
        c = Case(template, "delete-%d" % n, fill(n))
        try:
            db = sqlite3.connect(c.db_path, isolation_level=None)
            db.execute("PRAGMA busy_timeout = 10000")
            ids = [r[0] for r in db.execute("SELECT id FROM sys_operation_records ORDER BY id")]
            reset_sql = "UPDATE sys_operation_records SET deleted_at = NULL WHERE deleted_at IS NOT NULL"
            reset = lambda: db.execute(reset_sql)
            body = {"ids": ids}

            def one():
                st, b = c.server.call("DELETE", "/sysOperationRecord/deleteSysOperationRecordByIds", body, token)
                ok(st, b, "delete by ids")
            runs = 5 if n > 10000 else 15
            ours = timed(one, runs, reset)
            left = db.execute("SELECT count(*) FROM sys_operation_records WHERE deleted_at IS NULL").fetchone()[0]
            assert left == n, left
            stmt = ("UPDATE \"sys_operation_records\" SET \"deleted_at\" = ? WHERE (id IN %s) AND"
                    " \"deleted_at\" IS NULL" % marks(len(ids)))
            ref = raw(c.db_path, [(stmt, ["2026-12-15 00:00:00+00:00"] + ids)], runs, reset_sql)
            db.close()
            rows.append(("delete by ids (operation records)", n, ours, ref))
        finally:
            c.close()


def measure_lists(template, token, counts, rows, out_ratios):
    def fill(n):
        def f(db):
            db.executemany("INSERT INTO sys_apis (created_at, updated_at, path, description, api_group, method)"
                           " VALUES (datetime('now'), datetime('now'), ?, ?, ?, ?)",
                           (("/bench/a%d" % i, "api %d" % i, "g%02d" % (i % 40), "POST") for i in range(n)))
            db.execute("INSERT INTO sys_dictionaries (created_at, updated_at, name, type, status, \"desc\")"
                       " VALUES (datetime('now'), datetime('now'), 'growth', 'growth', 1, 'growth')")
            did = db.execute("SELECT id FROM sys_dictionaries WHERE type = 'growth'").fetchone()[0]
            db.executemany("INSERT INTO sys_dictionary_details (created_at, updated_at, label, value, status, sort,"
                           " sys_dictionary_id) VALUES (datetime('now'), datetime('now'), ?, ?, 1, ?, ?)",
                           (("e%d" % i, i, i % 1000, did) for i in range(n)))
        return f
    for n in counts:
        c = Case(template, "lists-%d" % n, fill(n))
        try:
            db = sqlite3.connect(c.db_path, isolation_level=None)
            db.execute("PRAGMA busy_timeout = 10000")
            did = db.execute("SELECT id FROM sys_dictionaries WHERE type = 'growth'").fetchone()[0]
            total_apis = db.execute("SELECT count(*) FROM sys_apis WHERE deleted_at IS NULL").fetchone()[0]
            idx_sql = {name: db.execute("SELECT sql FROM sqlite_master WHERE name = ?", (name,)).fetchone()
                       for _, name in LIST_INDEXES}
            mid_api = max(1, total_apis // 20)
            mid_det = max(1, n // 20)
            cols_api = "*"
            for with_idx in (True, False):
                if not with_idx:
                    for _, name in LIST_INDEXES:
                        db.execute("DROP INDEX IF EXISTS %s" % name)
                tag = "" if with_idx else " (no list index)"
                for page, label in ((1, "page 1"), (mid_api, "middle page")):
                    def api():
                        st, b = c.server.call("POST", "/api/getApiList", {"page": page, "pageSize": 10}, token)
                        ok(st, b, "getApiList")
                    ours = timed(api, 25)
                    stmts = [("SELECT count(*) FROM sys_apis WHERE deleted_at IS NULL", []),
                             ("SELECT %s FROM sys_apis WHERE deleted_at IS NULL ORDER BY api_group,id LIMIT 10"
                              " OFFSET %d" % (cols_api, (page - 1) * 10), [])]
                    rows.append(("api/getApiList %s%s" % (label, tag), n, ours, raw(c.db_path, stmts, 25)))
                    out_ratios[("api", label, with_idx, n)] = ours
                for page, label in ((1, "page 1"), (mid_det, "middle page")):
                    q = "/sysDictionaryDetail/getSysDictionaryDetailList?page=%d&pageSize=10&sysDictionaryID=%d" % (
                        page, did)

                    def det():
                        st, b = c.server.call("GET", q, None, token)
                        ok(st, b, "dictionary entries")
                    ours = timed(det, 25)
                    stmts = [("SELECT count(*) FROM sys_dictionary_details WHERE (sys_dictionary_id = ?) AND"
                              " deleted_at IS NULL", [did]),
                             ("SELECT * FROM sys_dictionary_details WHERE (sys_dictionary_id = ?) AND deleted_at IS NULL"
                              " ORDER BY \"sort\",id LIMIT 10 OFFSET %d" % ((page - 1) * 10), [did])]
                    rows.append(("dictionary entries %s%s" % (label, tag), n, ours, raw(c.db_path, stmts, 25)))
                    out_ratios[("dict", label, with_idx, n)] = ours
            for _, name in LIST_INDEXES:
                if idx_sql[name] and idx_sql[name][0]:
                    db.execute(idx_sql[name][0])
            db.close()
        finally:
            c.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="smaller sizes, for trying the script")
    a = ap.parse_args()
    if not os.access(BIN, os.X_OK):
        raise SystemExit("build the server first (%s)" % BIN)
    os.makedirs(WORK, exist_ok=True)
    subprocess.run(["g++", "-O2", "-std=c++20", "-o", RAW, os.path.join(ROOT, "bench/growth/raw_sqlite.cpp"),
                    "-lsqlite3"], check=True)
    template, key = make_template()
    token = mint(key)
    big = not a.quick
    rows, lists = [], {}
    measure_rules(template, token, [10, 1000, 10000, 100000] if big else [10, 1000], rows)
    measure_menus(template, token, [1000, 40000] if big else [1000, 4000], rows)
    measure_delete(template, token, [1000, 120000] if big else [1000, 12000], rows)
    sizes = [1000, 10000, 100000] if big else [1000, 10000]
    measure_lists(template, token, sizes, rows, lists)

    print("| measure | N | ours median ms | raw sqlite3 median ms | ours / raw |")
    print("|---|---|---|---|---|")
    for m, n, ours, ref in rows:
        print("| %s | %d | %.3f | %s | %s |" % (m, n, ours, "" if ref is None else "%.3f" % ref,
                                             "" if ref is None else "%.2f" % (ours / ref)))

    def get(m, n):
        for r in rows:
            if r[0] == m and r[1] == n:
                return r
        return None
    print("\ngoals (ratios from this run):")
    rl = [r for r in rows if r[0] == "private route, rules"]
    lo, hi = rl[0], rl[-1]
    print("  private route rate at %d rules / at %d rules: %.2f (goal >= 0.8)" % (hi[1], lo[1], lo[2] / hi[2]))
    for m in ("menu/getMenu, linked menus", "delete by ids (operation records)"):
        mr = [r for r in rows if r[0] == m]
        small, large = mr[0], mr[-1]
        print("  %s at %d: ours / raw %.2f (goal <= 1.5); per value at %d / at %d: %.2f (goal <= 1.5)" % (
            m, large[1], large[2] / large[3], large[1], small[1], (large[2] / large[1]) / (small[2] / small[1])))
    n0, n1 = sizes[0], sizes[-1]
    for k, name in (("api", "api/getApiList"), ("dict", "dictionary entries")):
        print("  %s page 1 at %d / at %d: %.2f (goal <= 4)" % (name, n1, n0, lists[(k, "page 1", True, n1)] /
                                                              lists[(k, "page 1", True, n0)]))
        print("  %s middle page at %d with / without the list index: %.2f (goal <= 0.25)" % (
            name, n1, lists[(k, "middle page", True, n1)] / lists[(k, "middle page", False, n1)]))


if __name__ == "__main__":
    main()

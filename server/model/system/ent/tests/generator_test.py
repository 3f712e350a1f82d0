#!/usr/bin/python3
"""The generator: reproducible output, and refusals of names it cannot resolve."""
import filecmp
import os
import subprocess
import sys
import tempfile

gen, desc = sys.argv[1], sys.argv[2]


def run(desc_path, out):
    return subprocess.run(["/usr/bin/python3", gen, desc_path, out], capture_output=True, text=True)


failures = []
with tempfile.TemporaryDirectory() as d:
    a, b = os.path.join(d, "a"), os.path.join(d, "b")
    for out in (a, b):
        r = run(desc, out)
        if r.returncode != 0:
            failures.append("generator failed: " + r.stderr)
    cmp = filecmp.dircmp(a, b)
    if cmp.diff_files or cmp.left_only or cmp.right_only:
        failures.append("two runs differ: %s" % (cmp.diff_files + cmp.left_only + cmp.right_only))
    if len(os.listdir(a)) != 5 + 2 * 22:
        failures.append("expected %d files, got %d" % (5 + 2 * 22, len(os.listdir(a))))

    bad_cases = {
        "a field named like a record operation": 'f("update", "string", optional=True)',
        "a field named like a mutation operation": 'f("field", "string", optional=True)',
        "two columns with one member name": 'f("a_b", "string"), f("a__b", "string")',
        "an unknown kind": 'f("x", "float")',
        "a current-time default on text": 'f("x", "string", default=NOW)',
    }
    for what, fields in bad_cases.items():
        p = os.path.join(d, "bad.py")
        with open(p, "w") as fh:
            fh.write("NOW = 'now'\n\ndef f(column, kind, **k):\n    d = dict(column=column, kind=kind)\n"
                     "    d.update(k)\n    return d\n\n"
                     "ENTITIES = [dict(name='Bad', table='bads', label='bad', package='bad', id='int64', "
                     "json='omitempty', indexes=[], fields=[%s])]\n" % fields)
        r = run(p, os.path.join(d, "bad"))
        if r.returncode == 0 or "entc:" not in r.stderr:
            failures.append("not refused: " + what)

    # A field named Value keeps its name; the record's reader steps aside.
    with open(os.path.join(a, "sysdictionarydetails.h")) as fh:
        h = fh.read()
    if "GetValue(std::string_view name) const;" not in h or "std::optional<int64_t> Value;" not in h:
        failures.append("SysDictionaryDetails: GetValue reader or Value member missing")
    with open(os.path.join(a, "sysdictionaries.h")) as fh:
        if "std::pair<std::string, bool> GetType() const;" not in fh.read():
            failures.append("SysDictionaries: the type getter is not GetType")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)

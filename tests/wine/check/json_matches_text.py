#!/usr/bin/env python3
"""The JSON report of qvf-host check is valid JSON and holds what the text
report says: the plug-in, every check with its result and detail, and the
counts. Prints what differs and exits 1.
Usage: json_matches_text.py REPORT.json TEXT.txt PLUGIN_NAME"""
import json
import sys

report_path, text_path, plugin = sys.argv[1:4]
problems = []
try:
    with open(report_path, encoding="utf-8") as f:
        report = json.load(f)
except (OSError, ValueError) as e:
    print(f"the JSON report does not parse: {e}")
    sys.exit(1)

lines = []
with open(text_path, encoding="utf-8") as f:
    for line in f.read().splitlines():
        parts = line.split(None, 2)
        if len(parts) >= 2 and parts[0] in ("PASS", "FAIL", "SKIP"):
            lines.append({"result": parts[0], "name": parts[1], "detail": parts[2] if len(parts) > 2 else ""})

if report.get("plugin") != plugin:
    problems.append(f"plugin is {report.get('plugin')!r}, expected {plugin!r}")
checks = report.get("checks")
if not isinstance(checks, list) or [sorted(c) for c in checks] != [["detail", "name", "result"]] * len(checks):
    problems.append(f"checks is not a list of {{name, result, detail}}: {checks!r:.200}")
elif checks != lines:
    for i, (a, b) in enumerate(zip(checks, lines)):
        if a != b:
            problems.append(f"check {i}: JSON {a!r}, text {b!r}")
    if len(checks) != len(lines):
        problems.append(f"{len(checks)} checks in the JSON report, {len(lines)} in the text")
for key, word in (("passed", "PASS"), ("failed", "FAIL"), ("skipped", "SKIP")):
    count = sum(1 for line in lines if line["result"] == word)
    if report.get(key) != count:
        problems.append(f"{key} is {report.get(key)!r}, the text has {count}")
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)

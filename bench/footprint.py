# What a guest VM adds to a host that only connects and queries:
#   python3 bench/footprint.py CONNECT SQL
# connects through pyodbc (CONNECT), runs SQL (a SELECT by one key) with the
# key 1 bound 200 times, then prints the process's threads by name (the
# VM's and the JDBC driver's) and its resident size by kind of mapping: the
# VM's library, the class-data archive, other files, and anonymous memory
# (the heap, metaspace, the compiled code, thread stacks and the C heap),
# beside the same before the connect. Run it with the driver's ZDX_JVM_OPTS
# (and JAVA_TOOL_OPTIONS for a setting to weigh).
import collections
import sys

import pyodbc


def threads():
    import os
    names = collections.Counter()
    for t in os.listdir("/proc/self/task"):
        with open("/proc/self/task/%s/comm" % t) as f:
            name = f.read().strip()
        names[name.rstrip("0123456789") + ("N" if name[-1:].isdigit() else "")] += 1
    return names


def resident():
    kinds = collections.Counter()
    path = None
    with open("/proc/self/smaps") as f:
        for line in f:
            head = line.split()
            if "-" in head[0] and len(head) >= 5 and ":" not in head[0]:
                path = head[5] if len(head) > 5 else ""
            elif head[0] == "Rss:":
                kb = int(head[1])
                if path.endswith("libjvm.so"):
                    kinds["VM library"] += kb
                elif path.endswith(".jsa"):
                    kinds["class-data archive"] += kb
                elif path.startswith("/"):
                    kinds["other files"] += kb
                else:
                    kinds["anonymous (heap, metaspace, code, stacks, C heap)"] += kb
    return kinds


connect, sql = sys.argv[1], sys.argv[2]
before_threads, before = threads(), resident()
cursor = pyodbc.connect(connect).cursor()
for i in range(200):
    cursor.execute(sql, 1 + i).fetchall()
after_threads, after = threads(), resident()
print("threads before %d, after %d:" % (sum(before_threads.values()), sum(after_threads.values())))
for name, n in sorted((after_threads - before_threads).items()):
    print("  %3d %s" % (n, name))
print("resident MB before %.1f, after %.1f:" % (sum(before.values()) / 1024, sum(after.values()) / 1024))
for kind in sorted(set(after) | set(before)):
    print("  %-50s %7.1f (+%.1f)" % (kind, after[kind] / 1024, (after[kind] - before[kind]) / 1024))

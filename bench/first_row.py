# A fresh process's first second through pyodbc, for bench_first:
#   python3 first_row.py CONNECT SQL KEYS RUNS
# connects, runs SQL (a SELECT by one key) with the key 1 bound, reads its
# row and prints "row" and "first_cpu=" (the process's CPU seconds so far,
# every thread's); then runs it RUNS times more with keys 1..KEYS, reading
# each result, and prints "short_s=", "peak_kb=", and the process's threads
# and resident size then ("threads=", "rss_kb=").
import resource
import sys
import time

import pyodbc


def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


connect, sql, keys, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
cursor = pyodbc.connect(connect).cursor()
cursor.execute(sql, 1).fetchone()
print("row", flush=True)
print("first_cpu=%.4f" % cpu(), flush=True)
t0 = time.perf_counter()
for i in range(runs):
    cursor.execute(sql, 1 + i % keys).fetchall()
print("short_s=%.6f" % (time.perf_counter() - t0))
print("peak_kb=%d" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
with open("/proc/self/status") as status:
    for line in status:
        if line.startswith("Threads:"):
            print("threads=%s" % line.split()[1])
        elif line.startswith("VmRSS:"):
            print("rss_kb=%s" % line.split()[1])

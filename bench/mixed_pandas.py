# pandas' read_sql over pyodbc of a whole table, for bench_mixed:
#   python3 mixed_pandas.py CONNECT SQL CHUNK ROUNDS
# reads SQL ROUNDS times whole and ROUNDS times in chunks of CHUNK rows, on
# one connection (pyodbc's default: a transaction, committed after each
# read), printing "whole seconds=S" and "chunked seconds=S" per round and
# "rows=N" once.
import sys
import time
import warnings

import pandas
import pyodbc

# pandas names SQLAlchemy for a DBAPI connection other than sqlite3's.
warnings.simplefilter("ignore", UserWarning)
connect, sql, chunk, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
conn = pyodbc.connect(connect)
for way in ("whole", "chunked"):
    for _ in range(rounds):
        t0 = time.perf_counter()
        if way == "whole":
            rows = len(pandas.read_sql(sql, conn))
        else:
            rows = sum(len(frame) for frame in pandas.read_sql(sql, conn, chunksize=chunk))
        conn.commit()
        print("%s seconds=%.6f" % (way, time.perf_counter() - t0), flush=True)
print("rows=%d" % rows)

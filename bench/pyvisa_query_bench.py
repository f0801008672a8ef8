"""Queries per second of one SCPI query through pyvisa with the pyvisa-py backend.

usage: pyvisa_query_bench.py RESOURCE QUERY SECONDS
"""
import sys
import time

import pyvisa


def main():
    resource, query, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(resource)
    inst.read_termination = "\n"
    inst.timeout = 3000
    inst.query(query)  # warm up the link
    count = 0
    start = time.perf_counter()
    while True:
        inst.query(query)
        count += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            break
    inst.close()
    rm.close()
    print(f"{count / elapsed:.0f}")


if __name__ == "__main__":
    main()

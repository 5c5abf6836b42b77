# Guest side of the 32-bit benchmarks (scripts/bench.sh): the one-shot and
# request benchmarks of the shipped build, each against its floor in the same
# run. Emulation slows both sides alike; only the ratios mean something.
cd /run32/bin || exit 2
"$WINESERVER" -p </dev/null >/dev/null 2>&1
"$WINE" cmd.exe /c exit </dev/null >/dev/null 2>&1
rc=0
"$WINE" bench_oneshot.exe --runs "${BENCH32_RUNS:-10}" </dev/null || rc=1
"$WINE" bench_request.exe --requests 50 --rounds "${BENCH32_RUNS:-10}" --empty 300 </dev/null || rc=1
exit $rc

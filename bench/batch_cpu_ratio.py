#!/usr/bin/env python3
"""CPU per AI1 article of norvexai-cli batch against curl, over loopback stand-ins.

A round:
1. starts norvex-standin (build/bin), writes ARTICLES Chinese articles into
   a temporary source folder and runs
   `norvexai-cli batch --mode AI1 --source ... --output ...` against the
   stand-ins, keeping the CPU time (user + system) of that process;
2. stops the stand-in, which reports how many Google and Baidu requests it
   answered;
3. starts a fresh stand-in and runs one `curl` process that makes the same
   number of requests in the program's order (per article: one Google GET,
   then Baidu's portal GET, two page GETs and the two form POSTs), each on a
   new connection as the program's Baidu requests are, keeping its CPU time.

curl does not keep cookies or sign, so the stand-in refuses its Baidu
translation requests with a short error page; its replies are, if anything,
smaller than the program's. The two runs of a round follow each other, so
they meet the same load on the machine; the ratio printed is the median of
the rounds' ratios of the program's CPU to curl's, with the medians of the
CPU times beside it.

Each article is saved atomically (written to a temporary file, flushed with
fdatasync, renamed into place). On a disk-backed file system the flush's
kernel work is a large part of the program's CPU and has no counterpart in
curl; --work /dev/shm keeps the folders on tmpfs to measure the program
without it.

    python3 bench/batch_cpu_ratio.py [--articles 100] [--rounds 5] [--bin build/bin] [--work DIR]
"""

import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import urllib.parse

ARTICLE = ("今天天气很好，我们一起去公园散步。公园里有很多人在锻炼身体，有的在跑步，有的在打太极拳。"
           "湖边的柳树已经发芽了，春天真的来了。孩子们在草地上放风筝，笑声传得很远。") * 4

GOOGLE_QUERY = ("client=webapp&sl=zh-CN&tl=en&hl=zh-CN&dt=at&dt=bd&dt=ex&dt=ld&dt=md&dt=qca&dt=rw"
                "&dt=rm&dt=ss&dt=t&swap=1&otf=2&ssel=5&tsel=5&kc=1&tk=123456.654321&q=")


def start_standin(binary):
    """norvex-standin with its export lines read; returns (process, env dict)."""
    process = subprocess.Popen([binary], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    exports = {}
    while len(exports) < 4:
        line = process.stdout.readline()
        if not line:
            sys.exit("norvex-standin ended before printing its export lines")
        name, _, value = line.strip()[len("export "):].partition("=")
        exports[name] = value.strip("'")
    return process, exports


def stop_standin(process):
    """Stops the stand-in; returns (google requests, baidu requests)."""
    process.send_signal(signal.SIGINT)
    _, err = process.communicate(timeout=30)
    for line in err.splitlines():
        google, baidu = re.search(r"(\d+) Google", line), re.search(r"(\d+) Baidu", line)
        if "stopping" in line and google and baidu:
            return int(google.group(1)), int(baidu.group(1))
    sys.exit("norvex-standin did not report its request counts:\n" + err)


def cpu_ms(command, env):
    """Runs the command to its end; returns its (user, system) CPU time in ms."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    stderr = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{command[0]} failed with status {code}:\n{stderr}")
    return usage.ru_utime * 1000, usage.ru_stime * 1000


def curl_config(exports, google, baidu_pieces, text):
    """A curl config making `google` Google GETs and `baidu_pieces` Baidu exchanges."""
    quoted = urllib.parse.quote(text, safe="")
    english = urllib.parse.quote("EN(" + text + ")", safe="")
    form = (f"from=en&to=zh&query={english}&transtype=realtime&simple_means_flag=3"
            "&sign=123456.654321&token=a1f5b3c9d2e7f8a0b4c6d1e3f5a7b9c2")
    baidu = exports["NORVEX_BAIDU_URL"]
    requests = []
    for i in range(max(google, baidu_pieces)):
        if i < google:
            requests.append((exports["NORVEX_GOOGLE_URL"] + "/translate_a/single?" + GOOGLE_QUERY + quoted, None))
        if i < baidu_pieces:
            requests += [(exports["NORVEX_BAIDU_PORTAL_URL"], None), (baidu + "/", None), (baidu + "/", None),
                         (baidu + "/langdetect", "query=" + english), (baidu + "/v2transapi", form)]
    lines = []
    for url, data in requests:
        lines += [f'url = "{url}"', 'output = "/dev/null"', 'header = "Connection: close"', "silent"]
        if data is not None:
            lines.append(f'data = "{data}"')
        lines.append("next")
    return "\n".join(lines[:-1]) + "\n", len(requests)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--articles", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin"))
    parser.add_argument("--work", default=None, help="folder for the article folders (default: the system's temp)")
    args = parser.parse_args()
    cli = os.path.abspath(os.path.join(args.bin, "norvexai-cli"))
    standin = os.path.abspath(os.path.join(args.bin, "norvex-standin"))

    program, reference, counts = [], [], None
    for _ in range(args.rounds):
        with tempfile.TemporaryDirectory(dir=args.work) as work:
            source, output = os.path.join(work, "source"), os.path.join(work, "output")
            os.mkdir(source)
            os.mkdir(output)
            for i in range(args.articles):
                with open(os.path.join(source, f"{i:04d}.txt"), "w", encoding="utf-8") as article:
                    article.write(f"第{i}篇。" + ARTICLE)

            server, exports = start_standin(standin)
            env = dict(os.environ, **exports, QT_QPA_PLATFORM="offscreen")
            try:
                program.append(cpu_ms([cli, "batch", "--mode", "AI1", "--source", source, "--output", output], env))
            finally:
                google, baidu = stop_standin(server)
            written = len(os.listdir(output))
            if written != args.articles:
                sys.exit(f"norvexai-cli wrote {written} of {args.articles} articles")
            counts = (google, baidu)

            server, exports = start_standin(standin)
            try:
                config, made = curl_config(exports, google, baidu // 5, ARTICLE)
                config_path = os.path.join(work, "curl.conf")
                with open(config_path, "w", encoding="utf-8") as f:
                    f.write(config)
                reference.append(cpu_ms(["curl", "--config", config_path], dict(os.environ)))
            finally:
                stop_standin(server)
            if made != google + baidu:
                sys.exit(f"curl made {made} requests, the program {google + baidu}")

    def report(name, runs):
        total = statistics.median(user + system for user, system in runs)
        user = statistics.median(user for user, _ in runs)
        system = statistics.median(system for _, system in runs)
        print(f"  {name:20s} {total:8.1f} ms CPU (user {user:.1f}, system {system:.1f})"
              f"  {total / args.articles:6.2f} ms per article")
        return total

    print(f"{args.articles} AI1 articles in {args.work or tempfile.gettempdir()}, {counts[0]} Google and "
          f"{counts[1]} Baidu requests, median of {args.rounds} rounds:")
    report("norvexai-cli batch", program)
    report("curl, one process", reference)
    ratios = [sum(ours) / sum(theirs) for ours, theirs in zip(program, reference)]
    print(f"ratio program / curl: {statistics.median(ratios):.2f} (rounds: "
          + ", ".join(f"{ratio:.2f}" for ratio in ratios) + ")")


if __name__ == "__main__":
    main()

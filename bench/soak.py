#!/usr/bin/env python3
"""How much of a long batch one run of norvexai-cli writes against services that refuse in bursts.

1. Writes N Chinese articles (the same ones for the same N, whatever the
   seed), from a few hundred to about 3000 characters, some of several
   paragraphs, into a fresh source folder.
2. Starts `norvex-standin --backends` without faults and runs
   `norvexai-cli batch` once over them: the reference outputs.
3. Starts `norvex-standin --backends --fault-mix SEED` and runs the same
   batch into a fresh output folder with the program's default settings
   (--block-wait alone can be changed, to tell the batch's waits for a
   blocking service apart from what they buy).
4. Prints: articles written of N; how many of them are byte for byte the
   reference (all of them should be, but for those whose lines name a hop
   another back-end served: the stand-ins mark each back-end's answer in
   its own way); the passes the run made over the
   folder; the requests each service endpoint received in both runs and
   what the fault mix did to them; the failures by reason (from the run's
   CSV report); and the wall time of both runs.

The program runs from a copy in the work folder, beside which lies no
Network.ini or Engines.ini, so a settings file of the build folder cannot
change the figures; its environment holds no proxy variables and every
NORVEX_* address points at the stand-ins on 127.0.0.1 (checked before the
first run), and --proxy none keeps the requests off any proxy: nothing
leaves the machine. Only the Baidu open API's appid and key (the stand-in's
own, printed on its standard error) go to the program, through its
environment, never its command line.

Each run has a deadline (--deadline); a run that reaches it is ended with
SIGTERM (the program aborts within a second, leaving no half-written file)
and the figures say so. Every process the script starts is stopped on every
way out, Ctrl-C and SIGTERM included.

    python3 bench/soak.py [--build build] [--articles 1000] [--mode AI1|AI4] [--seed 7]
                          [--deadline MINUTES] [--block-wait SECONDS] [--work DIR] [--keep]
"""

import argparse
import collections
import csv
import filecmp
import io
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Processes started and not yet reaped; stopped on any way out.
RUNNING = []

STANDIN_EXPORTS = 12  # the seven lines, and five more with --backends
STANDIN_START_SECONDS = 20
STANDIN_STOP_SECONDS = 30
ABORT_GRACE_SECONDS = 15

# Variables that could route the program elsewhere than the stand-ins.
ROUTE_VARIABLES = {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "ftp_proxy"}
# The program's outside addresses (common/Config.cpp); each must name a stand-in.
ADDRESS_VARIABLES = ("NORVEX_GOOGLE_URL", "NORVEX_GOOGLE_GTX_URL", "NORVEX_BAIDU_PORTAL_URL", "NORVEX_BAIDU_URL",
                     "NORVEX_BAIDU_API_URL", "NORVEX_LLM_URL", "NORVEX_HOME_URL", "NORVEX_FEEDBACK_HOST")
# Caps on what is read back: the stand-in's lines, its messages, the
# program's output and its report.
LONGEST_EXPORT_LINE = 64 * 1024
LARGEST_LOG = 64 * 1024 * 1024

CLAUSES = [
    "城市的清晨总是从一杯热豆浆开始", "老街两旁的梧桐树在风中沙沙作响", "工程师们连夜调试新的生产线",
    "孩子们在操场上追逐着飞舞的风筝", "这家小店已经经营了整整三十年", "市场上的蔬菜价格最近有所回落",
    "研究人员在实验室里反复验证数据", "图书馆的阅览室里坐满了复习的学生", "山区的公路修通以后交通方便了许多",
    "志愿者们耐心地为老人讲解手机的用法", "新能源汽车的销量连续几个月增长", "农民们趁着晴天抢收成熟的稻谷",
    "博物馆推出了夜间开放的新活动", "社区医院增加了周末的门诊时间", "年轻人越来越喜欢在网上学习新技能",
    "厨师把传统菜谱做出了新的味道", "河边的步道成了居民散步的好去处", "公司决定明年在海外设立研发中心",
    "气象台提醒大家注意防范强对流天气", "乡村学校的操场铺上了新的塑胶跑道", "这部纪录片讲述了普通人的奋斗故事",
    "专家建议每天保持适量的运动", "物流公司用无人机把包裹送进了山村", "手工艺人把竹子编成了精巧的灯罩",
    "游客们在古镇的石板路上慢慢走着", "会议围绕数据安全展开了热烈讨论", "果园里的苹果今年结得又大又甜",
    "老师鼓励学生用自己的话复述课文", "地铁新线路的开通缩短了通勤时间", "茶农在雾气缭绕的山坡上采摘新茶",
]
CONNECTIVES = ["，", "，同时", "，而且", "，因此", "，不过", "，于是", "，可见"]
ENDINGS = ["。", "。", "。", "！", "？"]


def log(message):
    print(message, flush=True)


def article(index):
    """The index-th article: the same text for the same index on every machine."""
    rng = random.Random(f"norvex-soak-article-{index}")
    # Mostly short and middling articles, some near the longest users send.
    target = rng.choice([rng.randint(200, 900)] * 5 + [rng.randint(900, 2000)] * 3 + [rng.randint(2000, 3000)] * 2)
    paragraphs = []
    length = 0
    while length < target:
        sentences = []
        for _ in range(rng.randint(2, 7)):
            parts = [rng.choice(CLAUSES) for _ in range(rng.randint(1, 3))]
            sentence = parts[0] + "".join(rng.choice(CONNECTIVES) + p for p in parts[1:]) + rng.choice(ENDINGS)
            if rng.random() < 0.1:
                sentence = f"据统计，{rng.randint(2, 98)}%的受访者认为" + sentence
            sentences.append(sentence)
        paragraph = "".join(sentences)
        paragraphs.append(paragraph)
        length += len(paragraph)
    # One article in three is one block of text; the others have paragraphs.
    separator = "" if index % 3 == 0 else "\n\n"
    return separator.join(paragraphs) + "\n"


def write_articles(folder, count):
    os.makedirs(folder)
    names = []
    lengths = []
    for index in range(1, count + 1):
        name = f"article-{index:04d}.txt"
        text = article(index)
        with open(os.path.join(folder, name), "w", encoding="utf-8") as file:
            file.write(text)
        names.append(name)
        lengths.append(len(text))
    return names, lengths


def track(process):
    RUNNING.append(process)
    return process


def die_with_script():
    """In the child before exec: SIGTERM when the script dies, even by SIGKILL (Linux)."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def stop_process(process, first_signal, grace):
    """Signals the process and waits; kills it when it outlives the grace time."""
    if process.poll() is None:
        try:
            process.send_signal(first_signal)
            process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        except ProcessLookupError:
            pass
    if process in RUNNING:
        RUNNING.remove(process)


def stop_everything():
    for process in list(RUNNING):
        stop_process(process, signal.SIGTERM, 5)


def on_signal(number, _frame):
    # Raised in the main thread, so the finally blocks stop what runs.
    raise SystemExit(f"soak: interrupted by signal {number}")


def start_standin(binary, work, label, fault_seed):
    """norvex-standin with its export lines read: (process, exports, stderr path)."""
    arguments = [binary, "--backends"]
    if fault_seed is not None:
        arguments += ["--fault-mix", str(fault_seed)]
    stderr_path = os.path.join(work, f"standin-{label}.err")
    with open(stderr_path, "wb") as stderr:
        process = track(subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=stderr, stdin=subprocess.DEVNULL,
                                           preexec_fn=die_with_script))
    exports = {}
    pending = b""
    deadline = time.monotonic() + STANDIN_START_SECONDS
    while len(exports) < STANDIN_EXPORTS:
        left = deadline - time.monotonic()
        if left <= 0 or process.poll() is not None:
            raise SystemExit(f"soak: norvex-standin printed {len(exports)} of {STANDIN_EXPORTS} export lines "
                             f"in {STANDIN_START_SECONDS} s; see {stderr_path}")
        readable, _, _ = select.select([process.stdout], [], [], left)
        if not readable:
            continue
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            continue
        pending += chunk
        *lines, pending = pending.split(b"\n")
        if len(pending) > LONGEST_EXPORT_LINE:
            raise SystemExit("soak: norvex-standin printed an endless line")
        for line in lines:
            match = re.fullmatch(r"export (NORVEX_[A-Z_]+)='([^']*)'", line.decode("utf-8").strip())
            if not match:
                raise SystemExit(f"soak: not an export line from norvex-standin: {line!r}")
            exports[match.group(1)] = match.group(2)
    return process, exports, stderr_path


def read_text(path):
    """A file the script's children wrote, up to LARGEST_LOG bytes."""
    with open(path, "rb") as file:
        return file.read(LARGEST_LOG).decode("utf-8", errors="replace")


def stop_standin(process, stderr_path):
    """Stops the stand-in (Ctrl-C); returns {endpoint: (requests, refused, dropped)}."""
    process.stdout.close()
    stop_process(process, signal.SIGINT, STANDIN_STOP_SECONDS)
    endpoints = {}
    for match in re.finditer(r"(?m)^norvex-standin: endpoint (\S+): (\d+) requests(?:, (\d+) refused, (\d+) dropped)?",
                             read_text(stderr_path)):
        endpoints[match.group(1)] = tuple(int(match.group(i) or 0) for i in (2, 3, 4))
    if not endpoints:
        raise SystemExit(f"soak: norvex-standin did not report its endpoints; see {stderr_path}")
    return endpoints


def open_api_credentials(stderr_path):
    """The open API stand-in's appid and key, from the stand-in's messages."""
    deadline = time.monotonic() + STANDIN_START_SECONDS
    while time.monotonic() < deadline:
        match = re.search(r"--baidu-appid (\S+) --baidu-key (\S+)", read_text(stderr_path))
        if match:
            return match.group(1), match.group(2)
        time.sleep(0.1)
    raise SystemExit(f"soak: norvex-standin did not name its open API's appid and key; see {stderr_path}")


def program_environment(exports, appid, key, config_home):
    """The program's environment: no route or NORVEX_* of the caller's, the stand-ins' addresses."""
    env = {name: value for name, value in os.environ.items()
           if not name.startswith("NORVEX_") and name.lower() not in ROUTE_VARIABLES}
    env.update(exports)
    env["NORVEX_BAIDU_APPID"] = appid
    env["NORVEX_BAIDU_KEY"] = key
    # English lines, which the figures below read; a settings folder of its own.
    env["LC_ALL"] = "C.UTF-8"
    env["LANG"] = "C.UTF-8"
    env["LANGUAGE"] = "C"
    env["XDG_CONFIG_HOME"] = config_home
    # Every address the program could reach, and nothing but the stand-ins.
    for name in ADDRESS_VARIABLES:
        value = env.get(name, "")
        if not (value == "127.0.0.1" or value.startswith("http://127.0.0.1:")):
            raise SystemExit(f"soak: {name} does not point at a stand-in on 127.0.0.1: {value or '(not printed)'}")
    return env


def run_batch(cli, mode, source, output, report, env, deadline_seconds, log_path, block_wait):
    """One batch run under its deadline: (exit code, seconds, deadline reached)."""
    command = [cli, "batch", "--mode", mode, "--source", source, "--output", output, "--report", report,
               "--proxy", "none"]
    if block_wait is not None:
        command += ["--block-wait", str(block_wait)]
    started = time.monotonic()
    with open(log_path, "wb") as output_log:
        process = track(subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=output_log,
                                         stderr=subprocess.STDOUT, preexec_fn=die_with_script))
        reached = False
        try:
            process.wait(timeout=deadline_seconds)
        except subprocess.TimeoutExpired:
            reached = True
            # The program aborts at once on SIGTERM; a second chance, then a kill.
            stop_process(process, signal.SIGTERM, ABORT_GRACE_SECONDS)
    code = process.wait()
    if process in RUNNING:
        RUNNING.remove(process)
    return code, time.monotonic() - started, reached


def read_report(path):
    """The report's rows as dicts; none when the run left no report."""
    if not os.path.exists(path):
        return []
    return list(csv.DictReader(io.StringIO(read_text(path).lstrip("\ufeff"), newline="")))


def passes_made(log_path, rows):
    """Passes over the folder: as the program says ("pass 2", "第2轮"), else the most rows of one article."""
    text = read_text(log_path)
    said = [int(n) for pair in re.findall(r"(?im)^\s*(?:pass|round)\s+(\d+)\b|第\s*(\d+)\s*[轮遍]", text)
            for n in pair if n]
    if said:
        return max(said), "as the program printed"
    per_article = collections.Counter(row["文件名"] for row in rows)
    most = max(per_article.values(), default=1)
    return most, "the program prints no passes; the most report rows of one article"


def backends_serving(log_path):
    """Per article, the hops another back-end than the first served: {name: {(hop, back-end)}}.

    The command line names each such hop on the lines after "rewriting: NAME"
    ("Baidu en→zh: web failed (...); served by api", or in Chinese "由 api 完成").
    """
    served = collections.defaultdict(set)
    current = None
    for line in read_text(log_path).splitlines():
        started = re.match(r"^rewriting: (.+)$", line)
        if started:
            current = started.group(1).strip()
            continue
        fell_over = re.match(r"^(.+?)[:：] .*(?:; served by (\S+)|，由 (\S+) 完成)\s*$", line)
        if current and fell_over:
            served[current].add((fell_over.group(1), fell_over.group(2) or fell_over.group(3)))
    return served


def block_waits(log_path):
    """The batch's waits after articles blocked in a row ("Google 翻译 限制了访问（429），02:08 继续")."""
    return len(re.findall(r"(?m)，\d\d:\d\d 继续\s*$", read_text(log_path)))


def failure_kind(reason):
    """A failure's reason with its figures left out, so that like failures count together."""
    reason = re.sub(r"\d+(\.\d+)?", "N", reason)
    return reason if len(reason) <= 220 else reason[:217] + "..."


def percent(part, whole):
    return f"{100.0 * part / whole:.1f} %" if whole else "-"


def print_endpoints(reference, faulted):
    log("requests per endpoint       reference   fault mix   refused   dropped")
    for name in sorted(set(reference) | set(faulted)):
        ref = reference.get(name, (0, 0, 0))
        got = faulted.get(name, (0, 0, 0))
        log(f"  {name:<24}{ref[0]:>10}{got[0]:>12}{got[1]:>10}{got[2]:>10}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build", help="build folder holding bin/ (default: build)")
    parser.add_argument("--articles", type=int, default=1000, help="articles in the batch (default 1000)")
    parser.add_argument("--mode", default="AI1", choices=["AI1", "AI4"],
                        help="AI1 (Google, then Baidu) or AI4 (the chat model); default AI1")
    parser.add_argument("--seed", type=int, default=7, help="seed of the fault mix (default 7)")
    parser.add_argument("--deadline", type=float, default=30.0,
                        help="minutes each of the two runs may take before it is ended (default 30)")
    parser.add_argument("--block-wait", type=int, metavar="SECONDS",
                        help="passed to the program (0: the batch never waits out a blocking service); "
                             "default: the program's own")
    parser.add_argument("--work", help="folder for the work folder (default: the system's temporary folder)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (articles, outputs, reports, logs)")
    options = parser.parse_args()
    if options.articles < 1 or options.seed < 0 or options.deadline <= 0 or (options.block_wait or 0) < 0:
        parser.error("--articles must be at least 1, --seed and --block-wait not negative and --deadline above 0")

    bin_folder = os.path.join(os.path.abspath(options.build), "bin")
    standin = os.path.join(bin_folder, "norvex-standin")
    for needed in (standin, os.path.join(bin_folder, "norvexai-cli"), os.path.join(bin_folder, "webtrans.js")):
        if not os.path.exists(needed):
            parser.error(f"{needed} is missing; build norvexai-cli and norvex-standin first")

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, on_signal)
    work = tempfile.mkdtemp(prefix="norvex-soak-", dir=options.work)
    try:
        # The program from a folder of its own: no settings file but the defaults.
        program = os.path.join(work, "program")
        os.makedirs(program)
        for name in ("norvexai-cli", "webtrans.js"):
            shutil.copy2(os.path.join(bin_folder, name), program)
        cli = os.path.join(program, "norvexai-cli")
        config_home = os.path.join(work, "config")
        os.makedirs(config_home)

        source = os.path.join(work, "articles")
        names, lengths = write_articles(source, options.articles)
        log(f"soak: {len(names)} articles of {min(lengths)} to {max(lengths)} characters "
            f"({sum(lengths)} in all), mode {options.mode}, fault mix seed {options.seed}, "
            f"deadline {options.deadline:g} min per run, work folder {work}")

        deadline = options.deadline * 60
        runs = {}
        for label, seed in (("reference", None), ("fault-mix", options.seed)):
            process, exports, stderr_path = start_standin(standin, work, label, seed)
            env = program_environment(exports, *open_api_credentials(stderr_path), config_home)
            output = os.path.join(work, f"output-{label}")
            report = os.path.join(work, f"report-{label}.csv")
            log_path = os.path.join(work, f"cli-{label}.log")
            log(f"soak: {label} run ...")
            code, seconds, reached = run_batch(cli, options.mode, source, output, report, env, deadline, log_path,
                                               options.block_wait)
            endpoints = stop_standin(process, stderr_path)
            runs[label] = dict(code=code, seconds=seconds, reached=reached, output=output,
                               rows=read_report(report), log=log_path, endpoints=endpoints)
            log(f"soak: {label} run ended with exit status {code} after {seconds:.0f} s"
                + (" (deadline reached, ended)" if reached else ""))

        reference, faulted = runs["reference"], runs["fault-mix"]
        total = len(names)
        written_reference = [n for n in names if os.path.exists(os.path.join(reference["output"], n))]
        written = [n for n in names if os.path.exists(os.path.join(faulted["output"], n))]
        with_reference = set(written_reference)
        comparable = [n for n in written if n in with_reference]
        identical = [n for n in comparable if filecmp.cmp(os.path.join(faulted["output"], n),
                                                          os.path.join(reference["output"], n), shallow=False)]
        reached_articles = len({row["文件名"] for row in faulted["rows"]})
        passes, how = passes_made(faulted["log"], faulted["rows"])

        log("")
        settings = ("the program's default settings" if options.block_wait is None
                    else f"the program's default settings but --block-wait {options.block_wait}")
        log(f"== soak: {options.mode}, {total} articles, fault mix seed {options.seed}, {settings} ==")
        if len(written_reference) < total:
            log(f"reference run wrote only {len(written_reference)} of {total}: figures below compare those alone")
        log(f"completed       {len(written)}/{total} ({percent(len(written), total)})"
            + (f"; the deadline ended the run after {reached_articles} articles "
               f"({len(written)}/{reached_articles} = {percent(len(written), reached_articles)} of those written)"
               if faulted["reached"] else ""))
        log(f"identical       {len(identical)}/{len(comparable)} written outputs are byte for byte the reference")
        # Another back-end's translation differs from the first one's (the
        # stand-ins mark what each one did): a difference the run named on
        # screen is a fall-over, not a damaged article.
        served_reference = backends_serving(reference["log"])
        served_faulted = backends_serving(faulted["log"])
        differing = sorted(set(comparable) - set(identical))
        fallen_over = {n: served_faulted[n] - served_reference[n] for n in differing
                       if served_faulted[n] - served_reference[n]}
        unexplained = [n for n in differing if n not in fallen_over]
        for name in differing[:10]:
            served = ", ".join(f"{hop} served by {backend}" for hop, backend in sorted(fallen_over.get(name, ())))
            log(f"  differs: {name}" + (f" ({served}, as its lines say)" if served
                                        else " (no fall-over named: damaged?)"))
        if differing:
            log(f"                {len(fallen_over)} of them served in part by another back-end than the "
                f"reference's, {len(unexplained)} unexplained")
        log(f"passes          {passes} ({how})")
        log(f"block waits     {block_waits(faulted['log'])} (the batch waiting out a service that blocked "
            f"articles in a row)")
        log(f"wall time       {faulted['seconds']:.0f} s with the fault mix, {reference['seconds']:.0f} s without "
            f"(exit status {faulted['code']} and {reference['code']})")
        print_endpoints(reference["endpoints"], faulted["endpoints"])
        results = collections.Counter(row["结果"] for row in faulted["rows"])
        log("report rows     " + (", ".join(f"{result} {count}" for result, count in results.most_common())
                                   or "none"))
        failures = collections.Counter(f"{row['结果']}: {failure_kind(row['失败原因'])}" for row in faulted["rows"]
                                       if row["结果"] != "写入")
        log(f"failures by reason ({sum(failures.values())}):")
        for reason, count in failures.most_common():
            log(f"  {count:>5}  {reason}")
        # A written article unlike the reference, or no complete reference: the figures cannot stand.
        return 0 if not unexplained and len(written_reference) == total else 1
    finally:
        stop_everything()
        if options.keep:
            log(f"soak: work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

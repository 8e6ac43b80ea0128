#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Every test that runs a script runs in a scope of its own, so that what it started ends with
it: daemons that left their parent (sshd's sessions, tmux's server, glusterd's bricks), mounts
(sshfs, GlusterFS, a tmpfs) and network namespaces. A run of the tests has a tag; each test's
scope is a directory under the run's own (its TMPDIR, where its scratch lives), a cgroup where
this machine lets us make one (root, cgroup v2), and this wrapper as the subreaper of all it
started. When the test ends, or is killed (SIGKILL to its script, or its time up), the wrapper
ends every process of the scope, lazily unmounts every mount under its directory and deletes
its namespaces; the run's last step sweeps whatever a wrapper killed itself could not.
Whatever a test left to be ended is written down, and the run's check lists it and fails.

  test_scope.py begin RUN             a new run: its tag in the directory RUN (the last run swept)
  test_scope.py run RUN --name NAME [--timeout S] -- COMMAND...   one test in its scope
  test_scope.py end RUN               the sweep after the last test; fails on anything left
  test_scope.py check RUN...          lists what the runs left, now or before; fails if any

A test names a network namespace with netns_name() (its scope's tag), finds processes with
descendants(), and runs a program as another user from a copy it can reach (OtherUser)."""

import argparse
import ctypes
import fcntl
import hashlib
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

RUN_VAR, SCOPE_VAR, TAG_VAR = "KALVOR_TEST_RUN", "KALVOR_TEST_SCOPE", "KALVOR_TEST_TAG"
NETNS_DIR = Path("/run/netns")
LEFT = "left"  # in the run's directory: one line for each thing a test left to be ended
PR_SET_CHILD_SUBREAPER = 36
MNT_DETACH = 2
libc = ctypes.CDLL(None, use_errno=True)


# ---- Processes

def process_table():
    """{pid: (parent pid, state)} of every process now."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()
            except (OSError, IndexError):
                continue
            table[int(entry)] = (int(fields[1]), fields[0])
    return table


def descendants(pid, table=None):
    """Every living descendant of pid (not pid itself)."""
    table = process_table() if table is None else table
    children = {}
    for child, (parent, _) in table.items():
        children.setdefault(parent, []).append(child)
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def ancestors(pid, table):
    out = set()
    while pid in table and pid not in out:
        out.add(pid)
        pid = table[pid][0]
    return out


def describe(pid):
    try:
        words = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
        text = b" ".join(w for w in words if w).decode(errors="replace")
    except OSError:
        text = ""
    return f"process {pid}: {text[:160] or '?'}"


def under(path, top):
    return path == top or path.startswith(top.rstrip("/") + "/")


def touches(pid, top, env_pair):
    """The process has env_pair in its environment, or its directory, root or an open file
    under top."""
    if env_pair in environ(pid):
        return True
    proc = Path(f"/proc/{pid}")
    links = [proc / "cwd", proc / "root"]
    try:
        links += list((proc / "fd").iterdir())
    except OSError:
        pass
    for link in links:
        try:
            target = os.readlink(link)
        except OSError:
            continue
        if target != "/" and under(target, top):
            return True
    return False


def leftovers(members, top, env_pair):
    """The processes of a scope or a run: `members` (its cgroup's, the wrapper's descendants),
    those with env_pair in their environment, orphans with their directory or a file open under
    top (sshd's sessions write their title over their environment), and all their descendants;
    never whoever asks or its ancestors, nor a zombie."""
    table = process_table()
    mine = ancestors(os.getpid(), table)
    found = {p for p, (parent, _) in table.items()
             if p in members or (touches(p, top, env_pair) and (
                 parent == 1 or env_pair in environ(p)))}
    for p in list(found):
        found.update(descendants(p, table))
    return sorted(p for p in found - mine if table.get(p, (0, "Z"))[1] != "Z")


def environ(pid):
    try:
        return Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
    except OSError:
        return []


def end_processes(find, grace=3.0):
    """Ends what find() gives: SIGTERM (sshfs unmounts itself on it), SIGKILL after `grace` s;
    reaps those that are ours. Returns the descriptions of what there was."""
    found = find()
    told = [describe(p) for p in found]
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        for pid in found:
            try:
                os.kill(pid, signal.SIGCONT)  # a stopped process would not take SIGTERM
                os.kill(pid, sig)
            except OSError:
                pass
        deadline = time.monotonic() + wait
        while found and time.monotonic() < deadline:
            reap()
            time.sleep(0.05)
            found = find()
        if not found:
            break
    return told


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


# ---- Cgroups

def cgroup2_root():
    """Where cgroup v2 is mounted, or None."""
    for point, fstype in mounts():
        if fstype == "cgroup2":
            return Path(point)
    return None


def cgroup_procs(group):
    try:
        return [int(p) for p in (group / "cgroup.procs").read_text().split()]
    except (OSError, ValueError):
        return []


def remove_cgroup(group):
    """The cgroup and the ones inside it, deepest first, once empty."""
    if group is None or not group.is_dir():
        return
    for path in sorted((p for p in group.rglob("*") if p.is_dir()), key=lambda p: -len(p.parts)):
        with_retry(path.rmdir)
    with_retry(group.rmdir)


def with_retry(fn):
    for _ in range(20):
        try:
            fn()
            return
        except FileNotFoundError:
            return
        except OSError:
            time.sleep(0.05)


def cgroup_members(group):
    """Every process in the cgroup and the cgroups inside it."""
    if group is None or not group.is_dir():
        return []
    return [p for g in [group, *(p for p in group.rglob("*") if p.is_dir())]
            for p in cgroup_procs(g)]


# ---- Mounts and namespaces

def unescape(field):
    """A mountinfo field: spaces, tabs, newlines and backslashes are written as octal."""
    out, i = [], 0
    while i < len(field):
        if field[i] == "\\" and field[i + 1:i + 4].isdigit():
            out.append(chr(int(field[i + 1:i + 4], 8)))
            i += 4
        else:
            out.append(field[i])
            i += 1
    return "".join(out)


def mounts():
    """(mount point, file system type) of every mount this process sees."""
    out = []
    for line in Path("/proc/self/mountinfo").read_text().splitlines():
        left, _, right = line.partition(" - ")
        out.append((unescape(left.split()[4]), right.split()[0]))
    return out


def is_mount(path):
    """Also a directory bound on itself, which os.path.ismount does not see."""
    return any(p == str(path) for p, _ in mounts())


def mounts_under(top):
    return sorted({p for p, _ in mounts() if under(p, top)}, key=len, reverse=True)


def unmount(point):
    """A lazy unmount (what a dead sshfs leaves can only go so), as root or through fusermount."""
    if os.geteuid() == 0:
        if libc.umount2(os.fsencode(point), MNT_DETACH) == 0:
            return
    helper = shutil.which("fusermount3") or shutil.which("fusermount")
    if helper:
        subprocess.run([helper, "-u", "-z", point], capture_output=True, timeout=30)


def end_mounts(top):
    told = []
    for _ in range(5):
        points = mounts_under(top)
        if not points:
            break
        for point in points:
            told.append(f"mount {point}")
            unmount(point)
    return sorted(set(told))


def remove_unless_mounted(top):
    """Removed with all in it, unless a mount is still there (it would be emptied too)."""
    if not mounts_under(str(top)):
        shutil.rmtree(top, ignore_errors=True)


def netns_name(base):
    """A network namespace's name for `base`: the scope's tag before it, so that the scope
    deletes it whatever happens to the test."""
    return os.environ.get(TAG_VAR, f"kv{os.getpid()}") + base


def end_netns(prefix, netns_was_mounted):
    told = []
    try:
        names = sorted(n for n in os.listdir(NETNS_DIR) if n.startswith(prefix))
    except OSError:
        names = []
    for name in names:
        told.append(f"network namespace {name}")
        subprocess.run(["ip", "netns", "delete", name], capture_output=True, timeout=30)
        if (NETNS_DIR / name).exists():
            unmount(str(NETNS_DIR / name))
            with_retry((NETNS_DIR / name).unlink)
    if not netns_was_mounted:
        unmount_netns_dir()
    return told


def unmount_netns_dir():
    """`ip netns add` mounts /run/netns on itself and never unmounts it: once no namespace is
    left there, it is unmounted, so that a root the tests ran in can be removed."""
    try:
        if is_mount(NETNS_DIR) and not os.listdir(NETNS_DIR):
            unmount(str(NETNS_DIR))
    except OSError:
        pass


# ---- Runs and scopes

class Run:
    """A run of the tests: its tag, its directory for the tests' scratch (under the TMPDIR of
    who began it) and what it writes down, all in the directory `state` (in the build)."""

    def __init__(self, state):
        self.state = Path(state)
        self.tag = self.read("tag")
        self.root = Path(self.read("root") or "/nonexistent")
        self.netns_was_mounted = self.read("netns-mounted") == "yes"

    def read(self, name):
        try:
            return (self.state / name).read_text().strip()
        except OSError:
            return ""

    @staticmethod
    def begin(state):
        state = Path(state)
        state.mkdir(parents=True, exist_ok=True)
        tag = "k" + secrets.token_hex(3)
        root = Path(tempfile.gettempdir()).resolve() / f"kalvor-run-{tag}"
        root.mkdir(mode=0o755)
        root.chmod(0o755)  # tests that run a program as another user make their places in it
        (state / "root").write_text(f"{root}\n")
        (state / "netns-mounted").write_text("yes\n" if is_mount(NETNS_DIR) else "no\n")
        (state / LEFT).write_text("")
        (state / "tag").write_text(f"{tag}\n")
        return Run(state)

    def lock(self, exclusive):
        """Each test of the run holds it shared while it runs; the run's first and last steps
        sweep only when they can hold it alone (no test of another ctest in this build runs)."""
        self.state.mkdir(parents=True, exist_ok=True)
        f = open(self.state / "lock", "a")  # not passed on to the test: it ends with us
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB if exclusive else fcntl.LOCK_SH)
        except BlockingIOError:
            f.close()
            return None
        return f

    def cgroup(self):
        base = cgroup2_root() if os.geteuid() == 0 else None
        return base / f"kalvor-run-{self.tag}" if base and self.tag else None

    def write_down(self, who, told):
        if told:
            with open(self.state / LEFT, "a") as f:
                f.writelines(f"{who}: {t}\n" for t in told)

    def left(self):
        return [line for line in self.read(LEFT).splitlines() if line]

    def find(self):
        """The run's processes still there."""
        return leftovers(set(cgroup_members(self.cgroup())), str(self.root),
                         f"{RUN_VAR}={self.tag}".encode())

    def sweep(self):
        """Ends what the run's tests left; what there was."""
        if not self.tag:
            return []
        told = end_processes(self.find)
        told += end_mounts(str(self.root))
        told += end_netns(self.tag + "-", self.netns_was_mounted)
        remove_cgroup(self.cgroup())
        return told

    def present(self):
        """What of the run is there now, ending nothing."""
        if not self.tag:
            return []
        names = os.listdir(NETNS_DIR) if NETNS_DIR.is_dir() else []
        netns_dir = not (self.netns_was_mounted or names) and is_mount(NETNS_DIR)
        return ([describe(p) for p in self.find()]
                + [f"mount {p}" for p in mounts_under(str(self.root))]
                + [f"network namespace {n}" for n in names if n.startswith(self.tag + "-")]
                + ([f"mount {NETNS_DIR}, with no namespace in it"] if netns_dir else []))


class Scope:
    """One test's: a directory (its TMPDIR), a cgroup where there can be one, and a tag for the
    names of its network namespaces."""

    def __init__(self, run, name):
        self.run, self.name = run, name
        safe = "".join(c if c.isalnum() or c in "._-" else "_" for c in name)
        digest = hashlib.sha1(name.encode()).hexdigest()[:4]
        if len(safe) > 32:  # the sockets the tests make in it have 107 bytes for their path
            safe = f"{safe[:27]}-{digest}"
        self.dir = run.root / safe
        self.tag = f"{run.tag}-{digest}"
        group = run.cgroup()
        self.cgroup = group / safe if group else None

    def create(self):
        self.run.root.mkdir(mode=0o755, exist_ok=True)
        if self.dir.exists():  # the same test run again in this run: what it kept goes
            self.sweep()
            remove_unless_mounted(self.dir)
        self.dir.mkdir(mode=0o755, exist_ok=True)
        self.dir.chmod(0o755)
        if self.cgroup:
            try:
                self.cgroup.mkdir(parents=True, exist_ok=True)
            except OSError:
                self.cgroup = None  # not here: the subreaper and the directory find them

    def env(self):
        return dict(os.environ, TMPDIR=str(self.dir), **{
            RUN_VAR: self.run.tag, SCOPE_VAR: str(self.dir), TAG_VAR: self.tag})

    def enter(self):
        """In the test's process before it runs the command: into the cgroup. It stays in the
        process group of whoever runs the tests: in a group of its own it would be in the
        background of the terminal CTest runs in, which stops it when it reads or sets it."""
        if self.cgroup:
            try:
                (self.cgroup / "cgroup.procs").write_text(str(os.getpid()))
            except OSError:
                pass

    def find(self):
        return leftovers(set(cgroup_members(self.cgroup)) | set(descendants(os.getpid())),
                         str(self.dir), f"{SCOPE_VAR}={self.dir}".encode())

    def sweep(self, hurry=False):
        """Ends what the test left; what there was. In a hurry (its time is up) nothing is
        given a moment to end by itself."""
        # A process that is on its way out is given a moment before it counts as left.
        deadline = time.monotonic() + (0 if hurry else 2)
        while self.find() and time.monotonic() < deadline:
            reap()
            time.sleep(0.05)
        told = end_processes(self.find, grace=0.5 if hurry else 3.0)
        told += end_mounts(str(self.dir))
        told += end_netns(self.tag, self.run.netns_was_mounted)
        remove_cgroup(self.cgroup)
        if self.cgroup:
            try:
                self.cgroup.parent.rmdir()  # the run's, once its last test is done
            except OSError:
                pass
        return told


def run_test(state, name, argv, timeout):
    held = Run(state).lock(exclusive=False)  # noqa: F841 (held until the wrapper ends)
    run = Run(state)
    if not run.tag:
        run = Run.begin(state)  # a test run without the run's first step
    scope = Scope(run, name)
    scope.create()
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    child = subprocess.Popen(argv, env=scope.env(), preexec_fn=scope.enter)
    timed_out = []

    def forward(sig, _frame):
        try:
            os.kill(child.pid, sig)
        except OSError:
            pass

    def time_up(_sig, _frame):
        timed_out.append(True)
        forward(signal.SIGKILL, None)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, forward)
    signal.signal(signal.SIGALRM, time_up)
    if timeout:
        # Before CTest's own limit, which would kill this wrapper and leave the rest to the sweep.
        signal.alarm(max(1, int(timeout - min(10, max(3, timeout * 0.1)))))
    status = None
    while status is None:
        pid, code = os.waitpid(-1, 0)  # the orphans it took in too
        if pid == child.pid:
            status = code
    signal.alarm(0)
    child.returncode = 0  # reaped above
    told = scope.sweep(hurry=bool(timed_out))
    run.write_down(name, told)
    if told:
        print(f"{name} left behind, now ended:\n  " + "\n  ".join(told))
    if timed_out:
        print(f"{name}: its time ({timeout} s) was up: ended with all it started")
        return 1
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    code = os.WEXITSTATUS(status)
    if code in (0, 77):
        remove_unless_mounted(scope.dir)  # a failure's scratch is kept for a look
    return code


def report(runs, what):
    lines = [f"  {line}" for run in runs for line in what(run)]
    return lines


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="step", required=True)
    sub.add_parser("begin").add_argument("state")
    sub.add_parser("end").add_argument("state")
    sub.add_parser("check").add_argument("state", nargs="+")
    one = sub.add_parser("run")
    one.add_argument("state")
    one.add_argument("--name", required=True)
    one.add_argument("--timeout", type=float, default=0)
    one.add_argument("command", nargs="+")
    args = parser.parse_args(argv)
    if args.step == "run":
        return run_test(args.state, args.name, args.command, args.timeout)
    if args.step == "begin":
        last = Run(args.state)
        alone = last.lock(exclusive=True)
        if last.tag and alone is None:
            print(f"run {last.tag} of another ctest is going on in this build: this one joins it")
            return 0
        told = last.sweep()
        if told:
            print("the last run left, now ended:\n  " + "\n  ".join(told))
        if last.tag:
            remove_unless_mounted(last.root)
        run = Run.begin(args.state)
        print(f"run {run.tag}: the tests' scratch in {run.root}")
        return 0
    runs = [Run(s) for s in (args.state if args.step == "check" else [args.state])]
    alone = runs[0].lock(exclusive=True) if args.step == "end" else True
    if alone is None:
        # Tests of another ctest in this build go on: its end sweeps.
        left = report(runs, Run.left)
    else:
        if args.step == "end":
            runs[0].write_down("the run's sweep", runs[0].sweep())
            try:
                runs[0].root.rmdir()  # empty unless a failure kept its scratch
            except OSError:
                pass
        left = report(runs, Run.left) + report(runs, Run.present)
    if left:
        print("The tests left processes, mounts or network namespaces behind (each one a fault "
              "of the test named; all ended now):" if args.step == "end" else
              "The tests left these behind:")
        print("\n".join(left))
        return 1
    print("The tests left no process, mount or network namespace behind.")
    return 0


if __name__ == "__main__":
    sys.exit(main())

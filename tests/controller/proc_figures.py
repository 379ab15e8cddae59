"""What /proc says about a running process, for the measuring scripts:
its CPU time (two ways) and its resident memory."""
import os


def run_time(pid):
    """The scheduler's run time of every thread of a process, in seconds."""
    total = 0
    task_dir = "/proc/%d/task" % pid
    for tid in os.listdir(task_dir):
        try:
            with open(os.path.join(task_dir, tid, "schedstat")) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def cpu_seconds(pid):
    """utime + stime of a process (all its threads), in seconds. The kernel
    charges a whole clock tick at a time to whatever runs when the tick
    fires, so a process that wakes many times a second for a few
    microseconds is over- or under-counted; run_time is exact."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status(pid):
    """The fields of /proc/PID/status, as text ("VmRSS": "17512 kB")."""
    out = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            k, _, v = line.partition(":")
            out[k] = v.strip()
    return out


def memory_kb(pid):
    """(VmRSS, VmHWM) of a process, in kB."""
    fields = status(pid)
    return tuple(int(fields[k].split()[0]) for k in ("VmRSS", "VmHWM"))

#!/usr/bin/env python3
"""The zelkor executable as a user runs it: in console mode, in a folder of its own with its own
home and XDG folders, driven by the Python client of the service (generated from OrvRpc.thrift).

Steps: the start-up lines, a client call, a second instance that must leave everything alone,
and SIGTERM's orderly shutdown with exit code 0, which a client that no longer reads its replies
must not hold up. Steps that need a controller run against the simulated controller when --ctrlsim
names it; they end with the controller gone, which must not hold up the shutdown either. With
--crash instead: a connection thread whose stack pointer is moved into its stack's guard page, as
an overflow leaves it, crashes on its next call and the server leaves its dump and exit message.

Exit code 77 (skipped) when port 9090 is already taken on this machine, or when --crash may not
trace the server's threads.
"""
import argparse
import ctypes
import os
import queue
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

RPC_PORT = 9090
ADDRESS = "127.0.44.1"  # the server's own endpoint towards the controllers
TIMEOUT = 20.0
CLOSE_BOUND = 10.0  # seconds from SIGTERM to the exit; a second or two on an idle machine

CONFIG = """<?xml version="1.0" ?>
<ServerConfig>
    <NetConfig LocalIp="{ip}" Port="{port}" />
    <CPUCoreConfig CoreUse="0x01" />
    <IntervalConfig Interval="300" />
    <CommConfig MaxConn="20" MaxThread="20" />
    <RegConfig>
        <RegX startNo="0" endNo="511" /> <RegY startNo="0" endNo="511" /> <RegR startNo="0" endNo="2047" />
        <RegF startNo="0" endNo="3727" /> <RegG startNo="0" endNo="3727" /> <RegB startNo="0" endNo="1721" />
        <RegW startNo="0" endNo="255" /> <RegD startNo="0" endNo="255" /> <RegI startNo="0" endNo="127" />
        <RegQ startNo="0" endNo="127" /> <RegK startNo="0" endNo="127" /> <RegT startNo="0" endNo="511" />
        <RegC startNo="0" endNo="511" />
    </RegConfig>
    <VarConfig>
        <VarAxis startNo="0" endNo="3199" /> <VarChan startNo="0" endNo="7999" /> <VarSys startNo="0" endNo="9999" />
    </VarConfig>
    <MacVarConfig>
        <MacVar startNo="500" endNo="999" /> <MacVar startNo="50000" endNo="54999" />
    </MacVarConfig>
</ServerConfig>
"""


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def port_taken(port):
    with socket.socket() as s:
        s.settimeout(1.0)
        return s.connect_ex(("127.0.0.1", port)) == 0


def free_port(address):
    with socket.socket() as s:
        s.bind((address, 0))
        return s.getsockname()[1]


class Server:
    """A running zelkor --console whose standard output is read line by line."""

    def __init__(self, zelkor, cwd, env):
        self.process = subprocess.Popen([zelkor, "--console"], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []
        self._queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            self._queue.put(raw.decode("utf-8").rstrip("\n"))
        self._queue.put(None)

    def wait_for_line(self, text):
        """Collects lines until one equals text; the lines so far."""
        end = time.monotonic() + TIMEOUT
        while text not in self.lines:
            try:
                line = self._queue.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                raise Failure("no line %r within %.0f s; got %r" % (text, TIMEOUT, self.lines))
            if line is None:
                raise Failure("zelkor ended before %r; got %r, stderr %r"
                              % (text, self.lines, self.process.stderr.read().decode("utf-8", "replace")))
            self.lines.append(line)
        return self.lines

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def connect_client(py_dir):
    """A client of the service on port 9090, retried while the serving thread starts listening."""
    sys.path.insert(0, py_dir)
    from thrift.protocol import TBinaryProtocol
    from thrift.transport import TSocket, TTransport
    from OrvRpc import OrvRpcService

    end = time.monotonic() + TIMEOUT
    while True:
        sock = TSocket.TSocket("127.0.0.1", RPC_PORT)
        sock.setTimeout(5000)
        transport = TTransport.TBufferedTransport(sock)
        try:
            transport.open()
            return transport, OrvRpcService.Client(TBinaryProtocol.TBinaryProtocol(transport))
        except TTransport.TTransportException:
            if time.monotonic() > end:
                raise Failure("port %d does not accept connections" % RPC_PORT)
            time.sleep(0.05)


def stuck_client():
    """A client that pipelines calls without reading a reply, until the server's replies have
    filled every buffer on the way and its connection thread is blocked sending. The call is one
    that prints nothing on the server's standard output."""
    sock = socket.create_connection(("127.0.0.1", RPC_PORT), timeout=TIMEOUT)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.setblocking(False)
    name = b"IsMachineConnect"
    call = struct.pack(">iI%dsibhhb" % len(name), -2147418111, len(name), name, 1, 6, 1, 255, 0)
    calls = call * 1024
    end = time.monotonic() + TIMEOUT
    pending = b""  # what is left of the calls being sent: a call is never cut
    refused = 0
    while refused < 20:
        expect(time.monotonic() < end, "the server never stopped taking calls")
        pending = pending or calls
        try:
            pending = pending[sock.send(pending):]
            refused = 0
        except BlockingIOError:
            refused += 1
            time.sleep(0.01)
    return sock


def connection_ends(sock):
    """True when the peer has ended the connection: reads reach its end or a reset."""
    sock.setblocking(True)
    sock.settimeout(5.0)
    try:
        while sock.recv(1 << 16):
            pass
        return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def snapshot(folder):
    """Every entry of folder: its size and time of change."""
    return {name: (st.st_size, st.st_mtime_ns)
            for name in sorted(os.listdir(folder))
            for st in [os.lstat(os.path.join(folder, name))]}


def prepare(tmp):
    """The server's working folder with its configuration, and its environment."""
    work = os.path.join(tmp, "work")
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    for key, name in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_RUNTIME_DIR", "runtime")):
        env[key] = os.path.join(tmp, name)
        os.makedirs(env[key], mode=0o700)
    os.makedirs(work)
    port = free_port(ADDRESS)
    with open(os.path.join(work, "ServerConfig.xml"), "w") as config:
        config.write(CONFIG.format(ip=ADDRESS, port=port))
    return work, env, port


def run(args, tmp):
    work, env, port = prepare(tmp)
    server = Server(args.zelkor, work, env)
    try:
        # Start-up: every step in order, ending with the service started.
        lines = server.wait_for_line("***适配器服务已开启***")
        expect(lines == ["已启动崩溃时记录堆栈信息！",
                         "读取配置文件ServerConfig.xml成功。",
                         ":) 网络初始化成功。",
                         "IP：%s\t端口号：%d" % (ADDRESS, port),
                         "***适配器服务已开启***"], "start-up lines: %r" % lines)

        transport, client = connect_client(args.py)
        client.ping()
        with open("/proc/%d/status" % server.process.pid) as status:
            ignored = next(int(line.split()[1], 16) for line in status if line.startswith("SigIgn:"))
        expect(ignored & (1 << (signal.SIGPIPE - 1)), "SIGPIPE is not ignored")

        if args.ctrlsim:
            controller_steps(client, args.ctrlsim)

        # A second instance shows its message and nothing else, exits 0 and touches no file.
        before = snapshot(work)
        second = subprocess.run([args.zelkor, "--console"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=TIMEOUT)
        expect(second.returncode == 0, "second instance exit code %d" % second.returncode)
        expect(second.stderr.decode("utf-8") == "zelkor: 适配器运行中，请勿重复执行！\n",
               "second instance stderr: %r" % second.stderr)
        expect(second.stdout == b"", "second instance stdout: %r" % second.stdout)
        after = snapshot(work)
        # The first instance may still be writing its log; the second must add and change nothing.
        expect(sorted(after) == sorted(before), "the second instance made files: %r" % sorted(after))
        expect(after["ServerConfig.xml"] == before["ServerConfig.xml"], "the second instance wrote the configuration")
        client.ping()  # the first one serves on
        transport.close()

        # SIGTERM is the close button: the shutdown notice, then exit code 0, soon, whatever the
        # clients do.
        stuck = stuck_client()
        started = time.monotonic()
        server.process.send_signal(signal.SIGTERM)
        server.wait_for_line("程序退出中，请耐心等待...")
        code = server.process.wait(timeout=TIMEOUT)
        closed = time.monotonic() - started
        print("closed %.2f s after SIGTERM" % closed)
        expect(code == 0, "exit code %d, stderr %r" % (code, server.process.stderr.read()))
        expect(closed < CLOSE_BOUND, "the close took %.1f s" % closed)
        expect(connection_ends(stuck), "the stuck client's connection did not end")
        stuck.close()
        expect(not port_taken(RPC_PORT), "port %d still open after the exit" % RPC_PORT)
        # Complete once the first instance has ended: one network start in this folder, its own.
        with open(os.path.join(work, "OrvNetDll.dll_00.LOG"), encoding="utf-8", errors="replace") as log:
            starts = sum("Call TCPInit" in line for line in log)
        expect(starts == 1, "the network was started %d times" % starts)
    finally:
        server.stop()


CONTROLLER = "127.0.44.2"  # the simulated controller's address


def wait_until(what, probe):
    """Calls probe until it returns a true value, which it returns; fails after TIMEOUT."""
    end = time.monotonic() + TIMEOUT
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("%s: not within %.0f s" % (what, TIMEOUT))
        time.sleep(0.05)


def controller_steps(client, ctrlsim):
    """Connecting a simulated controller, reading and writing through the service."""
    port = free_port(CONTROLLER)
    sim = subprocess.Popen([ctrlsim, "--ip", CONTROLLER, "--port", str(port), "--channels", "2"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        ready = sim.stdout.readline().decode("utf-8", "replace").strip()
        if ready != "ready":
            raise Failure("ctrlsim did not start: %r %r" % (ready, sim.stderr.read()))

        machine = client.Connect(CONTROLLER, port, "system-test")
        expect(machine == 0, "Connect answered %d" % machine)
        wait_until("machine connected", lambda: client.IsMachineConnect(machine) == 0)

        # Values as the controller reports them once polled: F register 10 and system variable 5.
        wait_until("F10 read", lambda: client.RegGetValue(2, 10, machine).data == 2010)
        wait_until("system variable 5 read",
                   lambda: client.VarGetValue(2, 0, 5, machine).data == struct.pack("<ii", 200005, 0))

        # A write of D register 5, its result, and the value polled back.
        client.RegSetValue(6, 5, 4242, machine, "system-test")
        def write_result():
            result = client.GetWriteResult(machine)
            return result if result.ret == 0 else None
        result = wait_until("write result", write_result)
        expect("RegSetValue" in result.key and result.result == 0, "write result %r" % result)
        wait_until("D5 written", lambda: client.RegGetValue(6, 5, machine).data == 4242)

        sim.send_signal(signal.SIGTERM)
        code = sim.wait(timeout=TIMEOUT)
        expect(code == 0, "ctrlsim exit code %d" % code)
    finally:
        if sim.poll() is None:
            sim.kill()
            sim.wait()


class Skipped(Exception):
    pass


class Registers(ctypes.Structure):
    """struct user_regs_struct of x86-64."""
    _fields_ = [(name, ctypes.c_ulonglong) for name in (
        "r15", "r14", "r13", "r12", "rbp", "rbx", "r11", "r10", "r9", "r8", "rax", "rcx", "rdx", "rsi", "rdi",
        "orig_rax", "rip", "cs", "eflags", "rsp", "ss", "fs_base", "gs_base", "ds", "es", "fs", "gs")]


PTRACE_GETREGS, PTRACE_SETREGS, PTRACE_DETACH = 12, 13, 17
PTRACE_SEIZE, PTRACE_INTERRUPT = 0x4206, 0x4207
WALL = 0x40000000


def move_stack_pointer(tid, choose):
    """Stops thread tid, sets its stack pointer to choose(stack pointer) and lets it run on."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]

    def ptrace(request, data=None):
        if libc.ptrace(request, tid, None, data) != 0:
            error = ctypes.get_errno()
            if request == PTRACE_SEIZE and error == 1:  # EPERM: tracing is not allowed here
                raise Skipped("tracing the server's threads is not permitted")
            raise Failure("ptrace %#x: %s" % (request, os.strerror(error)))

    ptrace(PTRACE_SEIZE)
    try:
        ptrace(PTRACE_INTERRUPT)
        _, status = os.waitpid(tid, WALL)
        expect(os.WIFSTOPPED(status), "thread %d did not stop: status %#x" % (tid, status))
        registers = Registers()
        ptrace(PTRACE_GETREGS, ctypes.byref(registers))
        registers.rsp = choose(registers.rsp)
        ptrace(PTRACE_SETREGS, ctypes.byref(registers))
    finally:
        ptrace(PTRACE_DETACH)


def mappings(pid):
    """(start, end, permissions) of every mapping of process pid."""
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            span, permissions = line.split()[:2]
            start, end = (int(x, 16) for x in span.split("-"))
            yield start, end, permissions


def crash_run(args, tmp):
    work, env, _ = prepare(tmp)
    server = Server(args.zelkor, work, env)
    try:
        server.wait_for_line("***适配器服务已开启***")
        pid = server.process.pid
        # Once one client is served, the serving thread runs; the next client adds its own thread only.
        first, first_client = connect_client(args.py)
        first_client.ping()
        threads = set(os.listdir("/proc/%d/task" % pid))
        transport, client = connect_client(args.py)
        client.ping()  # served: the connection's thread waits for the next call
        new = set(os.listdir("/proc/%d/task" % pid)) - threads
        expect(len(new) == 1, "threads started by one connection: %r" % sorted(new))
        tid = int(new.pop())

        # Where an overflow leaves it: in the guard page below the thread's stack.
        guard = []

        def into_guard(rsp):
            maps = list(mappings(pid))
            stack = next(m for m in maps if m[0] <= rsp < m[1])
            below = [m for m in maps if m[1] == stack[0]]
            expect(below and below[0][2] == "---p" and below[0][1] - below[0][0] >= 4096,
                   "no guard page below the stack %#x-%#x" % stack[:2])
            guard.extend(below[0][:2])
            return stack[0] - 2048

        move_stack_pointer(tid, into_guard)
        try:
            client.ping()  # wakes the thread, which faults on its next use of the stack
        except Exception:
            pass
        transport.close()
        first.close()

        code = server.process.wait(timeout=TIMEOUT)
        errors = server.process.stderr.read().decode("utf-8", "replace")
        dumps = [name for name in os.listdir(work) if name.endswith(".dmp")]
        expect(code == 1, "exit code %d, stderr %r" % (code, errors))
        expect(len(dumps) == 1, "dumps: %r" % dumps)
        path = os.path.join(os.path.realpath(work), dumps[0])
        expect(errors == "The program exits with an exception, leaving the stack information in the directory,"
                         "ndump file : %s\n" % path, "stderr %r" % errors)
        expect(os.stat(path).st_mode & 0o777 == 0o600, "dump mode %o" % (os.stat(path).st_mode & 0o777))
        with open(path, "rb") as dump:
            data = dump.read()
        expect(data[:8] == b"ZKCRDUMP", "no dump header")
        kind, _, size = struct.unpack_from("<IIQ", data, 16)
        expect(kind == 1 and size == 48, "first stream %d of %d bytes" % (kind, size))
        signal_number, _, exception, thread = struct.unpack_from("<IiII", data, 32)
        fault = struct.unpack_from("<Q", data, 32 + 32)[0]
        expect(signal_number == signal.SIGSEGV and exception == 0xC00000FD,
               "signal %d, exception %#x" % (signal_number, exception))
        expect(thread == tid, "crashing thread %d, not the connection's %d" % (thread, tid))
        expect(guard[0] <= fault < guard[1], "fault address %#x outside the guard %#x-%#x" % (fault, *guard))
    finally:
        server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zelkor", required=True, help="the zelkor executable")
    parser.add_argument("--py", required=True, help="folder of the generated Python code (OrvRpc)")
    parser.add_argument("--ctrlsim", help="the simulated controller executable; runs the controller steps")
    parser.add_argument("--crash", action="store_true", help="crash a connection thread instead")
    args = parser.parse_args()
    args.zelkor = os.path.abspath(args.zelkor)
    args.py = os.path.abspath(args.py)
    if port_taken(RPC_PORT):
        print("port %d is taken on this machine: skipped" % RPC_PORT)
        return 77
    with tempfile.TemporaryDirectory(prefix="zelkor-system-") as tmp:
        try:
            (crash_run if args.crash else run)(args, tmp)
        except Skipped as reason:
            print("skipped:", reason)
            return 77
        except (Failure, subprocess.TimeoutExpired) as failure:
            print("FAILED:", failure)
            return 1
    print("zelkor system test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

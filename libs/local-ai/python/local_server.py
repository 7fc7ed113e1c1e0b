"""What the local servers share about their start.

The secret of one start: the editor puts it in the server's environment (never on its command
line) and sends it with every request. Any other program or user on the machine reaches the
loopback port too, and gets nothing without it.

The socket: the editor binds the port when it chooses it and hands the bound socket over as
descriptor 3 (VORNELO_LISTEN_FD), so that no other program can take the port in between. Run by
hand, the server binds --port itself.
"""
import ctypes
import hmac
import os
import shutil
import socket
import sys

from fastapi.responses import PlainTextResponse

TOKEN_VARIABLE = "VORNELO_SERVER_TOKEN"


def take_token():
    """The start's secret, taken out of the environment so that no child of the server sees it."""
    return os.environ.pop(TOKEN_VARIABLE, "")


def start_token(host):
    """The secret of this start, or None (the reason said on standard error) when the server
    must not serve: on any interface but the loopback one, or without a secret."""
    if host != "127.0.0.1":
        print("refusing to listen on %s: only 127.0.0.1 is served" % host, file=sys.stderr)
        return None
    token = take_token()
    if not token:
        print("refusing to serve without a token in %s" % TOKEN_VARIABLE, file=sys.stderr)
        return None
    return token


def require_token(app, token):
    """Every request, /health included, must carry "Authorization: Bearer TOKEN"."""
    expected = ("Bearer " + token).encode()

    @app.middleware("http")
    async def check(request, call_next):
        given = request.headers.get("authorization", "").encode("latin-1", "replace")
        if not hmac.compare_digest(given, expected):
            return PlainTextResponse("missing or wrong server token", status_code=401)
        return await call_next(request)



PR_SET_PDEATHSIG = 1
LIBC = ctypes.CDLL(None, use_errno=True)


def die_with_this_process():
    """For preexec_fn, while the server still has one thread: the kernel kills the child when
    the server ends, kill -9 included (the editor's own death signal ends the server)."""
    LIBC.prctl(PR_SET_PDEATHSIG, 9)


def dies_with_this_thread(argv):
    """argv, started so that the kernel kills it when the thread that starts it ends: for the
    engines a request thread runs and waits for, where preexec_fn is not safe."""
    setpriv = shutil.which("setpriv")
    return [setpriv, "--pdeathsig", "KILL", "--"] + list(argv) if setpriv else list(argv)


def handed_socket():
    """The bound socket the editor handed over, or None."""
    fd = os.environ.pop("VORNELO_LISTEN_FD", "")
    if not fd:
        return None
    return socket.socket(fileno=int(fd))


# A connection gets this long to deliver each request head (and, once answered, the rest of a
# request it was refused); an idle keep-alive connection is closed as soon.
HEAD_LIMIT_SECONDS = 5
# Connections held at once. Past it the one that has waited longest for its head is closed, so
# another program on the machine can delay the editor's requests by seconds, never block them.
MAX_CONNECTIONS = 64
# Connections taken from the listening queue at once, before any of them can close another: a
# flood of them then never takes the server to its limit of open files.
ACCEPT_BURST = 2 * MAX_CONNECTIONS


def guarded_protocol():
    """uvicorn's h11 protocol with a deadline for request heads and a bound on connections:
    uvicorn itself times out only keep-alive connections that stay silent after a response, and
    its concurrency limit answers 503 to the editor too instead of closing idle ones."""
    from uvicorn.protocols.http.h11_impl import H11Protocol

    class Guarded(H11Protocol):
        waiting_since = None  # loop time since which a request head is awaited; None in a request
        head_timer = None

        def connection_made(self, transport):
            super().connection_made(transport)
            self.await_head()
            if len(self.connections) > MAX_CONNECTIONS:
                waiting = [c for c in self.connections if getattr(c, "waiting_since", None) is not None]
                min(waiting, key=lambda c: c.waiting_since).drop()

        def connection_lost(self, exc):
            self.stop_head_timer()
            super().connection_lost(exc)

        def handle_events(self):
            cycle = self.cycle
            super().handle_events()
            if self.cycle is not cycle:  # a whole head arrived and its request runs
                self.stop_head_timer()
                self.waiting_since = None

        def on_response_complete(self):
            # Before the base class: it goes on to a pipelined request, which stops the wait.
            self.await_head()
            super().on_response_complete()

        def await_head(self):
            self.stop_head_timer()
            self.waiting_since = self.loop.time()
            self.head_timer = self.loop.call_later(HEAD_LIMIT_SECONDS, self.drop)

        def stop_head_timer(self):
            if self.head_timer is not None:
                self.head_timer.cancel()
                self.head_timer = None

        def drop(self):
            self.stop_head_timer()
            self.waiting_since = None
            if self.transport is not None and not self.transport.is_closing():
                self.transport.close()

    return Guarded


def serve(app, port, log_level):
    """Serves app on the handed socket, else on 127.0.0.1:port."""
    import uvicorn

    config = dict(log_level=log_level, access_log=False, http=guarded_protocol(),
                  timeout_keep_alive=HEAD_LIMIT_SECONDS, backlog=ACCEPT_BURST)
    sock = handed_socket()
    if sock is None:
        uvicorn.run(app, host="127.0.0.1", port=port, **config)
        return
    uvicorn.Server(uvicorn.Config(app, **config)).run(sockets=[sock])

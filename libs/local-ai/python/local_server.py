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


def serve(app, port, log_level):
    """Serves app on the handed socket, else on 127.0.0.1:port."""
    import uvicorn

    sock = handed_socket()
    if sock is None:
        uvicorn.run(app, host="127.0.0.1", port=port, log_level=log_level, access_log=False)
        return
    config = uvicorn.Config(app, log_level=log_level, access_log=False)
    uvicorn.Server(config).run(sockets=[sock])

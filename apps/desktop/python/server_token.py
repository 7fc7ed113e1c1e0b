"""The secret of one start of a local server: the editor puts it in the server's environment
(never on its command line) and sends it with every request. Any other program or user on the
machine reaches the loopback port too, and gets nothing without it."""
import hmac
import os

from fastapi.responses import PlainTextResponse

TOKEN_VARIABLE = "VORNELO_SERVER_TOKEN"


def take_token():
    """The start's secret, taken out of the environment so that no child of the server sees it."""
    return os.environ.pop(TOKEN_VARIABLE, "")


def require_token(app, token):
    """Every request, /health included, must carry "Authorization: Bearer TOKEN"."""
    expected = ("Bearer " + token).encode()

    @app.middleware("http")
    async def check(request, call_next):
        given = request.headers.get("authorization", "").encode("latin-1", "replace")
        if not hmac.compare_digest(given, expected):
            return PlainTextResponse("missing or wrong server token", status_code=401)
        return await call_next(request)


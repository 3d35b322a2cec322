"""Registers the fixtures of packtest.py (the helpers live in a module of their own, so that the
test modules import them by a name no other test folder uses)."""

from packtest import app, default_image, dlls  # noqa: F401

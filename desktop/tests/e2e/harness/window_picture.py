"""Waits until a window's picture on screen passes a check, such as "shows the setup page"."""

from .setup_page import setup_page_problems
from .waiting import wait_until


def wait_for_window_picture(session, window, shot_name, problems_of, timeout, interval=0.5,
                            details=lambda: ""):
    """Screenshots the screen until problems_of(the window's crop) is empty; fails with them."""
    problems = []

    def passes():
        geometry = session.x11.geometry(window)
        screen = session.screenshot(shot_name)
        problems[:] = problems_of(screen.crop(geometry.x, geometry.y, geometry.width, geometry.height))
        return not problems

    wait_until(
        passes,
        timeout,
        interval,
        lambda: f"{session.artifact_path(shot_name + '.png')}: {'; '.join(problems)}{details()}",
    )


def wait_for_setup_page(session, window, shot_name, timeout):
    wait_for_window_picture(session, window, shot_name, setup_page_problems, timeout)

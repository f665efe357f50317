"""End-to-end harness: runs the built shell under a private X server with a scripted backend.

Standard library only. Typical use:

    with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
        bundle = session.make_bundle(config={"routes": {"": page_html}})
        corvel = session.start_corvel(bundle)
        corvel.wait_for_stderr(r"\\[sidecar\\] ready")
        wid = session.wait_for_window(name="Corvel")

Every process is started from the calling thread with the parent-death signal set to SIGTERM, and stopped by
pid when the session closes, also after a failure. Start processes from the thread that owns the session
(the signal follows the thread that forked, not the process).

The modules, by job: processes (child processes and their clean-up), session (Xvfb, openbox, xcompmgr, the
private bus and directories), x11 (window queries, screenshots and input), images (pixels of image files),
report_server (the HTTP server pages report to), bundle (the build under test and copies of its bundle),
backend_record (what the scripted backend recorded), pages (markup for the scripted backend), shared_session
(one shell for a whole test class), waiting and errors. Tests use the names gathered here.
"""

from .backend_record import read_record, record_events, record_signals, wait_for_record
from .bundle import (HARNESS_DIR, KEEP_AWAKE_BACKEND, REPO_DIR, SCRIPTED_BACKEND, Bundle, build_dir, bundle_dir,
                     demo_backend_path, make_bundle)
from .errors import HarnessError
from .images import image_pixel, is_uniform
from .pages import routes_document
from .processes import Process, descendant_pids, memory_kib, open_descriptors, private_kib, pss_kib
from .report_server import ReportServer
from .session import Session
from .shared_session import SharedSessionTest
from .waiting import DEFAULT_TIMEOUT, wait_until
from .x11 import (Geometry, click, close_window, find_windows, focus_window, has_decorations, input_shape, key,
                  keydown, keyup, map_state, motif_hints, net_wm_desktop, net_wm_state, pixel_color,
                  screenshot, wait_for_window, window_geometry, window_name, window_property, wm_class, xrun)

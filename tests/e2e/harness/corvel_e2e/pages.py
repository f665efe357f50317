"""Page markup for the scripted backend."""

import json


def routes_document(routes):
    """One HTML document for "/" that picks its markup by location.hash during parsing: "#/mascot" takes
    routes["mascot"], no or an unknown hash takes routes[""] (the main window). The chosen markup is
    written into the parser with document.write, so it is the page itself: same window object, scripts run
    in order, and there is exactly one page load."""
    data = json.dumps(routes).replace("<", "\\u003c")
    return ('<!doctype html><meta charset="utf-8"><script>(function(){var r=' + data + ';'
            'var k=location.hash.replace(/^#\\/?/,"");'
            'document.write(Object.prototype.hasOwnProperty.call(r,k)?r[k]:(r[""]||""));})();</script>')

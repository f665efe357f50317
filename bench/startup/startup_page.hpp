#pragma once
// The page both start-up programs load: a small static page like the loading page.
inline constexpr const char* kStartupPage = R"HTML(<!doctype html>
<html lang="es"><head><meta charset="utf-8"><title>Bench</title>
<style>html,body{height:100%;margin:0}body{display:flex;align-items:center;justify-content:center;
background:#0a0a0a;color:#9ca3af;font-family:system-ui,sans-serif}
.dot{width:10px;height:10px;border-radius:50%;
background:#6366f1;display:inline-block}</style></head>
<body><div class="box"><div class="dot"></div><p>Iniciando…</p></div></body></html>
)HTML";

#RULE_ETC
;; The demo title's system layout ("_system"): each block belongs to one screen.

;; --- Backlog panel ---------------------------------------------------------------------
;; No dimming colour (the panel's own picture "sys_bl_base" is its background), normal
;; scroll buttons rather than a highlight picture, and the exit button's rectangle (drawn
;; at its top-left corner).
BLOG_DARK:0,0,0,0
BLOG_TYPE:0
BLOG_EXIT:1140,666,1260,706

;; --- Configuration screen ---------------------------------------------------------
;; The knob slides along each bar; the message-window sample is the window's colour at
;; the chosen opacity with a line of text; the volume and speed sliders show a marker
;; (CFG_OM1) at their left while hovered.
VOLUME_KNOB,0
TW_SAMPLE_TYPE,0
CFG_OM,23,5,1,-30,0
CFG_OM,29,1,1,-30,0
CFG_OM,71,1,1,-30,0
CFG_OM,81,1,1,-30,0

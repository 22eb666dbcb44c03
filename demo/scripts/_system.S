#RULE_ETC
;; The demo title's system layout ("_system"): each block belongs to one screen.

;; --- Backlog panel ---------------------------------------------------------------------
;; No dimming colour (the panel's own picture "sys_bl_base" is its background), normal
;; scroll buttons rather than a highlight picture, and the exit button's rectangle (drawn
;; at its top-left corner).
BLOG_DARK:0,0,0,0
BLOG_TYPE:0
BLOG_EXIT:1140,666,1260,706

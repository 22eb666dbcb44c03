;; System definitions of the demo title.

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

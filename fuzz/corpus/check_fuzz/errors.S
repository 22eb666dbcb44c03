{
{
{
{
{
{
{
{
{
{
}
}
}
@BG
@WATCH 2,V99999
@OBJ 1,2,3,4,5,6,7
msg\
ynamez
œOpt
>‚P

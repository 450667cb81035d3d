// Linked with the whole model archive: that it links at all is the check. Running it only shows
// that the program starts.
int main()
{
    return 0;
}

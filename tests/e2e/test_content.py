"""The application's own content scheme, seen from pages of the hosted application."""
import os

from harness import HERE, ORIGIN, Program, Site


def test_content_scheme_from_the_hosted_application():
    with Site(root=os.path.join(HERE, "sites", "content")) as site, Program() as program:
        fetched = site.wait_report(lambda r: r.get("event") == "fetched", what="the fetch report")
        # The fetch succeeding in CORS mode shows that Access-Control-Allow-Origin
        # named this page's origin; the exact header is checked by the unit tests.
        assert fetched["status"] == 200
        assert fetched["type"] == "text/html"
        assert fetched["origin"] == ORIGIN
        assert "Đang mở ứng dụng…" in fetched["body"]
        assert fetched["body"].rstrip().endswith(f'<script>location.href="{ORIGIN}";</script>\n</body>\n</html>')

        many = site.wait_report(lambda r: r.get("event") == "many", what="the concurrent fetches")
        assert many == {"event": "many", "ok": 1000, "total": 1000}

        # appcontent://localhost/ showed the opening page, which forwarded here.
        returned = site.wait_report(lambda r: r.get("event") == "returned", what="the forward back")
        assert returned["href"] == ORIGIN + "/"

        program.request_close(program.wait_window())
        assert program.wait_exit() == 0
